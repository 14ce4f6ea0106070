pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui
import Palvox.Services
import Palvox.Ui.Call

// Where the active call goes, or whom it brings in: a typed number or a directory entry. The
// sheet belongs to the call it was presented for; when another call becomes active (or none)
// it closes without a pick, so a pick never lands on a call the user did not choose. A pick
// closes the sheet first, then announces the target once.
Popup {
    id: root

    enum Purpose {
        Transfer,
        AddCall,
        AddParticipant
    }

    property int purpose: TransferSheet.Transfer
    // The directory the rows come from, and the signed-in user, who is never a row.
    property DirectoryStore directory
    property string meId
    // The UUID of the active call as it is now; the presenter binds it ("" without a call).
    property string activeCallId
    // The call the sheet was presented for.
    readonly property string callId: boundCallId
    readonly property string query: searchField.text
    // The typed text as a number to dial: at least two characters of it, else none.
    readonly property string typedNumber: {
        const number = Format.dialable(root.query);
        return number.length >= 2 ? number : "";
    }
    readonly property string title: [qsTr("Transfer to"), qsTr("Add call"),
                                      qsTr("Add to conference")][root.purpose]
    readonly property string typedTitle: [qsTr("Transfer to %1"), qsTr("Call %1"),
                                          qsTr("Add %1")][root.purpose].arg(root.typedNumber)
    readonly property string typedIcon: ["transfer", "phone", "add-person"][root.purpose]
    readonly property alias candidateCount: candidates.count

    property string boundCallId
    property bool pickTaken: false

    // The chosen number or extension, after the sheet has closed.
    signal picked(string target)

    // Opens the sheet for the active call, with an empty search.
    function present(purpose: int) {
        root.purpose = purpose;
        root.boundCallId = root.activeCallId;
        root.pickTaken = false;
        searchField.text = "";
        root.open();
    }

    function pick(target: string) {
        if (target === "" || root.pickTaken || !root.visible || root.activeCallId !== root.boundCallId)
            return;
        root.pickTaken = true;
        root.close();
        root.picked(target);
    }

    onActiveCallIdChanged: {
        if (root.visible && root.activeCallId !== root.boundCallId)
            root.close();
    }
    onOpened: searchField.forceActiveFocus()

    width: 380
    height: 460
    anchors.centerIn: parent
    modal: true
    padding: 0
    // Comes in with the call screens' spring; goes at once, so a pick never waits on it.
    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: Motion.springDuration
            easing: Motion.spring
        }
        NumberAnimation {
            property: "scale"
            from: 0.96
            to: 1
            duration: Motion.springDuration
            easing: Motion.spring
        }
    }
    exit: null
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.background
        radius: Theme.radiusCard
        border.width: 1
        border.color: Theme.separator
    }

    // The directory's shared search, as this sheet lists it: in the directory's order (people,
    // groups, flows), only what has an extension, never the signed-in user.
    DirectoryFilter {
        id: candidates
        store: root.directory
        excludedId: root.meId
        query: root.query
        sorted: false
        onlyWithExtension: true
    }

    // The dialog as assistive tools see it.
    Item {
        anchors.fill: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title
    }

    Item {
        id: header
        width: parent.width
        height: 48

        Text {
            anchors.centerIn: parent
            text: root.title
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSizeLead
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Button {
            id: cancelButton
            objectName: "cancel"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            flat: true
            hoverEnabled: true
            Accessible.name: text
            onClicked: root.close()
            Keys.onReturnPressed: root.close()
            Accessible.onPressAction: cancelButton.clicked()
            Keys.onEnterPressed: root.close()

            contentItem: Row {
                spacing: Theme.spacingTight
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "close"
                    color: Theme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: cancelButton.text
                    color: Theme.accent
                    font.family: Theme.fontFamily
                    font.weight: Font.Medium
                    font.pixelSize: Theme.fontSizeBody
                }
            }
            background: Rectangle {
                radius: Theme.radiusSmall
                color: cancelButton.hovered ? Theme.fill : "transparent"
                border.width: cancelButton.visualFocus ? Theme.focusRing : 0
                border.color: Theme.accent
            }
        }
    }

    TextField {
        id: searchField
        objectName: "search"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        placeholderText: qsTr("Name or number")
        placeholderTextColor: Theme.textSecondary
        color: Theme.textPrimary
        font: Theme.body
        leftPadding: 30
        Accessible.name: qsTr("Name or number")
        // Return takes the typed number, else the one directory row left; among several rows
        // the arrow keys choose (a blind transfer cannot be taken back).
        Keys.onReturnPressed: root.pickTyped()
        Keys.onEnterPressed: root.pickTyped()
        Keys.onDownPressed: {
            if (candidates.count === 0)
                return;
            list.currentIndex = 0;
            list.forceActiveFocus();
        }
        onTextChanged: list.currentIndex = -1

        background: Rectangle {
            implicitHeight: 32
            radius: Theme.radius
            color: Theme.fill
            border.width: searchField.activeFocus ? Theme.focusRing : 0
            border.color: Theme.accent
        }

        Icon {
            anchors.left: parent.left
            anchors.leftMargin: 9
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: "search"
            color: Theme.textSecondary
        }
    }

    function extensionAt(row: int): string {
        return String(candidates.data(candidates.index(row, 0), DirectoryFilter.ExtensionRole));
    }

    function pickTyped() {
        if (root.typedNumber !== "")
            root.pick(root.typedNumber);
        else if (candidates.count === 1)
            root.pick(root.extensionAt(0));
    }

    // Above the directory rows, and scrolled with nothing: the typed number stays in reach.
    SheetRow {
        id: typedRow
        objectName: "typedRow"
        anchors.top: searchField.bottom
        anchors.topMargin: 10
        width: parent.width
        visible: root.typedNumber !== ""
        height: visible ? implicitHeight : 0
        title: root.typedTitle
        leading: RowIcon {
            iconName: root.typedIcon
        }
        onClicked: root.pick(root.typedNumber)
    }

    ListView {
        id: list
        objectName: "rows"
        anchors.top: typedRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: candidates
        currentIndex: -1
        activeFocusOnTab: false
        keyNavigationEnabled: true
        // Up from the first row goes back to the search.
        Keys.onUpPressed: event => {
            if (list.currentIndex <= 0) {
                list.currentIndex = -1;
                searchField.forceActiveFocus();
            } else {
                event.accepted = false;
            }
        }
        Keys.onReturnPressed: if (list.currentIndex >= 0) root.pick(root.extensionAt(list.currentIndex))
        Keys.onEnterPressed: if (list.currentIndex >= 0) root.pick(root.extensionAt(list.currentIndex))
        Accessible.role: Accessible.List
        Accessible.name: root.title

        delegate: SheetRow {
            id: entryRow
            required property string name
            required property string extension
            required property string avatarUrl
            required property string avatarVersion

            objectName: "entry"
            width: ListView.view.width
            selected: ListView.isCurrentItem && list.activeFocus
            title: name
            Accessible.name: qsTr("%1, extension %2").arg(name).arg(extension)
            leading: Avatar {
                name: entryRow.name
                remote: ({ url: entryRow.avatarUrl, version: entryRow.avatarVersion })
                size: 40
            }
            trailing: ExtensionPill {
                text: entryRow.extension
            }
            onClicked: root.pick(entryRow.extension)
        }
    }
}
