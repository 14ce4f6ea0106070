pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui
import Palvox.Services
import Palvox.Ui.Call

// The roster of the followed conference: a header with the count, the lock and, for the host,
// the options (Lock or Unlock, End for everyone); below it a tile per participant, the user
// first, in a grid that scrolls past a few rows. Nothing here changes by itself: each action is
// a request, and the view shows its outcome only when the live feed's roster says so. Ending
// the conference and removing someone ask first; a control is disabled while its request runs.
Column {
    id: root

    // The roster as the live feed has it (Live.conference).
    property liveConference conference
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
    // Side of each tile's picture.
    readonly property real tileSize: root.compact ? 44 : 60
    // A tile is its picture, then its name in one line.
    readonly property real tileHeight: tileSize + 6 + Math.ceil(nameFont.height)
    // Rows of tiles in sight before the grid scrolls.
    readonly property int mostRows: 3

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
                font.pixelSize: Theme.fontSizeCaption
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

    // Only the tiles in sight are made; at most `mostRows` rows and half the next are in sight,
    // and the rest scrolls. One Tab stop: the arrows move between the tiles, the tile with the
    // focus is kept in sight.
    GridView {
        id: grid
        objectName: "tiles"
        readonly property real minimumColumn: root.compact ? 64 : 84
        readonly property int fitting: Math.max(1, Math.floor((root.width + Theme.spacingWide)
                                                               / (minimumColumn + Theme.spacingWide)))
        readonly property int shownColumns: Math.max(1, Math.min(fitting, count))
        readonly property int rowTotal: Math.ceil(count / shownColumns)
        readonly property real shownRows: rowTotal > root.mostRows ? root.mostRows + 0.5 : rowTotal
        readonly property real rowSpacing: 14
        // Room above the first row for the rings around a picture.
        readonly property real ringRoom: 6

        anchors.horizontalCenter: parent.horizontalCenter
        width: shownColumns * cellWidth
        height: count > 0 ? topMargin + shownRows * cellHeight - rowSpacing : 0
        // The tiles' spacing is in the cells: the grid overhangs the column by half of it.
        cellWidth: Math.floor((root.width + Theme.spacingWide) / fitting)
        cellHeight: root.tileHeight + rowSpacing
        topMargin: ringRoom
        clip: true
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: count > 0
        keyNavigationEnabled: true
        model: roster
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Participants")
        onActiveFocusChanged: {
            if (activeFocus)
                positionViewAtIndex(currentIndex, GridView.Contain);
        }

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
        displaced: Transition {
            NumberAnimation {
                properties: "x,y"
                duration: Motion.springDuration
                easing: Motion.spring
            }
        }

        delegate: ParticipantTile {
            id: tile
            required property int index
            // Partly in sight counts; a tile kept only because it is the current one does not.
            readonly property bool inSight: y + height > grid.contentY
                                            && y < grid.contentY + grid.height

            width: grid.cellWidth
            height: grid.cellHeight - grid.rowSpacing
            size: root.tileSize
            focus: GridView.isCurrentItem
            actionsOffered: root.isHost && !tile.isMe
            Accessible.ignored: !tile.inSight
            // Focus given another way (assistive technology) makes the tile the current one.
            onActiveFocusChanged: {
                if (activeFocus)
                    grid.currentIndex = tile.index;
            }
            onMenuRequested: {
                grid.currentIndex = tile.index;
                participantMenu.show(tile);
            }
            // Whoever leaves takes their open menu along.
            GridView.onRemove: {
                if (participantMenu.visible && participantMenu.participantId === tile.participantId)
                    participantMenu.close();
            }
        }
    }

    FontMetrics {
        id: nameFont
        font: Theme.footnote
    }

    ListScrollBar {
        flickable: grid
    }

    // One menu for whichever tile asks: Mute or Unmute, Remove from conference. When it closes
    // the focus goes back to the tiles, on the one it was opened for.
    CallMenu {
        id: participantMenu
        objectName: "participantMenu"

        property string participantId
        property string displayName
        property bool muted
        readonly property bool busy: root.busyParticipants.indexOf(participantId) >= 0

        function show(tile: ParticipantTile) {
            participantId = tile.participantId;
            displayName = tile.displayName;
            muted = tile.muted;
            const at = tile.mapToItem(root, tile.menuAt.x, tile.menuAt.y);
            popup(root, at.x, at.y);
        }

        onClosed: {
            if (!confirmRemove.visible && grid.count > 0)
                grid.forceActiveFocus();
        }

        CallMenuItem {
            objectName: "muteItem"
            text: participantMenu.muted ? qsTr("Unmute") : qsTr("Mute")
            iconName: participantMenu.muted ? "microphone" : "mic-off"
            enabled: !participantMenu.busy
            onTriggered: root.muteRequested(participantMenu.participantId, !participantMenu.muted)
        }
        CallMenuItem {
            objectName: "removeItem"
            text: qsTr("Remove from conference")
            iconName: "remove-person"
            destructive: true
            enabled: !participantMenu.busy
            onTriggered: {
                confirmRemove.participantId = participantMenu.participantId;
                confirmRemove.question = qsTr("Remove %1 from the conference?").arg(participantMenu.displayName);
                confirmRemove.open();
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
        onClosed: {
            if (grid.count > 0)
                grid.forceActiveFocus();
        }
    }
}
