pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account

// The sheet in which a forwarding rule's colleague or group is chosen: a search over the
// directory's people (never the signed-in user) and groups. Closing it after a choice is the
// presenter's business.
Item {
    id: root

    // A row was chosen: the entry's id, and whether it came from the groups.
    signal picked(string entryId, bool isGroup)
    signal cancelled()

    function choose(entryId, isGroup) {
        picked(entryId, isGroup);
    }

    implicitWidth: 420
    implicitHeight: 480
    Component.onCompleted: search.forceActiveFocus()

    // The directory search every screen shares: people without the signed-in user, then
    // groups; call flows are never offered here.
    DirectoryFilter {
        id: choices
        store: Session.directory
        excludedId: Session.hasMe ? Session.me.id : ""
        includeFlows: false
        query: search.text
    }

    Item {
        id: bar
        width: parent.width
        height: 46

        SoftButton {
            objectName: "pickerCancel"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            onClicked: root.cancelled()
        }

        Text {
            anchors.centerIn: parent
            text: qsTr("Forward to")
            font: Theme.headline
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    TextField {
        id: search
        objectName: "pickerSearch"
        anchors.top: bar.bottom
        x: 12
        width: parent.width - 24
        placeholderText: qsTr("Name or extension")
        Accessible.name: qsTr("Name or extension")
        font: Theme.body
        color: Theme.textPrimary
        placeholderTextColor: Theme.muted
        background: FieldFrame {
            focused: search.activeFocus
        }
        Keys.onEscapePressed: root.cancelled()
        Keys.onDownPressed: list.forceActiveFocus()
        // Return takes the first match.
        onAccepted: {
            // The list applies the filter's row changes at its next layout: take them first.
            list.forceLayout();
            const first = list.itemAtIndex(0);
            if (first)
                first["take"]();
        }
    }

    ListView {
        id: list
        objectName: "pickerList"
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: choices
        keyNavigationEnabled: true
        section.property: "section"
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Colleagues and groups")
        Keys.onEscapePressed: root.cancelled()

        delegate: Column {
            id: entry

            required property string entryId
            required property string name
            required property string extension
            required property bool isGroup
            required property string avatarUrl
            required property string avatarVersion

            function take() {
                root.choose(entry.entryId, entry.isGroup);
            }

            width: ListView.view.width

            RowSectionHeader {
                visible: entry.ListView.section !== entry.ListView.previousSection
                width: parent.width
                title: entry.isGroup ? qsTr("Groups") : qsTr("People")
            }

            AbstractButton {
                id: entryRow
                width: parent.width
                implicitHeight: row.implicitHeight
                Accessible.name: entry.extension !== "" ? entry.name + ", " + entry.extension
                                                        : entry.name
                onClicked: entry.take()
                Keys.onReturnPressed: clicked()
                Accessible.onPressAction: entryRow.clicked()

                background: Rectangle {
                    color: entryRow.down || entryRow.visualFocus ? Theme.alpha(Theme.accent, 0.10)
                                                                 : Theme.card
                }

                ListRow {
                    id: row
                    width: parent.width
                    title: entry.name
                    leading: Avatar {
                        name: entry.name
                        remote: ({ url: entry.avatarUrl, version: entry.avatarVersion })
                        size: 40
                    }
                    trailing: Item {
                        implicitWidth: entry.extension !== "" ? pill.implicitWidth : 0
                        implicitHeight: pill.implicitHeight

                        ExtensionPill {
                            id: pill
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.extension !== ""
                            text: entry.extension
                        }
                    }
                }
            }
        }
    }
}
