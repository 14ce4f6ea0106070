pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui
import Palvox.Services
import Palvox.Ui.Call

// The roster of the followed conference: a header with the count, the lock and, for the host,
// the options (Lock or Unlock, End for everyone); below it one tile per participant, the user
// first. Nothing here changes by itself: each action is a request, and the view shows its
// outcome only when the live feed's roster says so. Ending the conference and removing someone
// ask first; a control is disabled while its request runs.
Column {
    id: root

    // The roster as the live feed has it (Live.conference).
    property var conference
    property bool compact: true
    property string meId
    property bool isHost: false
    // Where the participants' pictures come from.
    property DirectoryStore directory
    // Requests on their way (Session.calls): the controls that sent them wait.
    property bool changingLock: false
    property bool endingConference: false
    property var busyParticipants: []

    readonly property alias count: roster.count
    readonly property alias locked: roster.locked

    signal lockRequested(bool locked)
    signal endRequested()
    signal muteRequested(string participantId, bool muted)
    signal removeRequested(string participantId)

    spacing: root.compact ? 10 : 16

    ConferenceRoster {
        id: roster
        conference: root.conference
        meId: root.meId
        directory: root.directory
    }

    Item {
        id: header
        objectName: "header"
        width: root.isHost ? root.width : headerRow.implicitWidth
        height: Math.max(headerRow.implicitHeight, optionsButton.implicitHeight)
        anchors.horizontalCenter: parent.horizontalCenter

        Row {
            id: headerRow
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "conference"
                color: Theme.accent
            }

            Text {
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Conference · %1").arg(roster.count)
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 11
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Icon {
                objectName: "lockBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: roster.locked
                width: 12
                height: 12
                name: "lock"
                color: Theme.textSecondary
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Locked")
            }
        }

        Button {
            id: optionsButton
            objectName: "options"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.isHost
            flat: true
            hoverEnabled: true
            padding: 3
            Accessible.name: qsTr("Conference options")
            onClicked: optionsMenu.popup(optionsButton, 0, optionsButton.height)
            Keys.onReturnPressed: optionsButton.clicked()
            Accessible.onPressAction: optionsButton.clicked()
            Keys.onEnterPressed: optionsButton.clicked()

            HoverToolTip {
                text: qsTr("Conference options")
            }

            contentItem: Icon {
                implicitWidth: 19
                implicitHeight: 19
                name: "more"
                color: Theme.accent
            }
            background: Rectangle {
                radius: height / 2
                color: optionsButton.hovered ? Theme.fill : "transparent"
                border.width: optionsButton.visualFocus ? Theme.focusRing : 0
                border.color: Theme.accent
            }
        }

        CallMenu {
            id: optionsMenu
            objectName: "optionsMenu"

            CallMenuItem {
                objectName: "lockItem"
                text: roster.locked ? qsTr("Unlock") : qsTr("Lock")
                iconName: roster.locked ? "unlock" : "lock"
                enabled: !root.changingLock
                onTriggered: root.lockRequested(!roster.locked)
            }
            CallMenuItem {
                objectName: "endItem"
                text: qsTr("End for everyone")
                iconName: "phone-end"
                destructive: true
                enabled: !root.endingConference
                onTriggered: confirmEnd.open()
            }
        }
    }

    Grid {
        id: grid
        objectName: "tiles"
        readonly property real minimumColumn: root.compact ? 64 : 84
        readonly property int fitting: Math.max(1, Math.floor((root.width + columnSpacing)
                                                               / (minimumColumn + columnSpacing)))

        anchors.horizontalCenter: parent.horizontalCenter
        columns: Math.max(1, Math.min(fitting, roster.count))
        columnSpacing: Theme.spacingWide
        rowSpacing: 14
        horizontalItemAlignment: Grid.AlignHCenter
        // Who joins fades in and the others move to their new places, with the call screens'
        // spring.
        add: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: Motion.springDuration
                easing: Motion.spring
            }
        }
        move: Transition {
            NumberAnimation {
                properties: "x,y"
                duration: Motion.springDuration
                easing: Motion.spring
            }
        }

        Repeater {
            model: roster

            ParticipantTile {
                id: tile
                width: grid.columns === grid.fitting
                       ? (root.width - (grid.columns - 1) * grid.columnSpacing) / grid.columns
                       : Math.max(grid.minimumColumn, implicitWidth)
                size: root.compact ? 44 : 60
                actionsOffered: root.isHost && !tile.isMe
                busy: root.busyParticipants.indexOf(tile.participantId) >= 0
                onMuteRequested: muted => root.muteRequested(tile.participantId, muted)
                onRemoveRequested: {
                    confirmRemove.participantId = tile.participantId;
                    confirmRemove.question = qsTr("Remove %1 from the conference?").arg(tile.displayName);
                    confirmRemove.open();
                }
            }
        }
    }

    ConfirmPopup {
        id: confirmEnd
        objectName: "confirmEnd"
        question: qsTr("End the conference for everyone?")
        actionText: qsTr("End for everyone")
        onConfirmed: root.endRequested()
    }

    ConfirmPopup {
        id: confirmRemove
        objectName: "confirmRemove"
        property string participantId
        actionText: qsTr("Remove")
        onConfirmed: root.removeRequested(confirmRemove.participantId)
    }
}
