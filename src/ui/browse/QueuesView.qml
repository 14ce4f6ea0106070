pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Services
import Palvox.Ui.Browse

// The Queues section: a card for each queue the user is an agent of, in the server's order,
// with the live board where the feed has one. It asks for a reload when shown and on Reload
// (Ctrl+R); the main window binds the session's queues and the live boards.
Rectangle {
    id: root

    // The memberships (Session.queues.memberships): queueId, name, loggedIn, paused, waiting.
    required property var memberships
    // The live boards (Live.boards): each card follows its own queue's row.
    required property QueueBoardModel boards
    property string me: ""

    // One clock for every waiting timer, in milliseconds since 1970 (a number: a date would be
    // converted through the time zone at every read), ticking only while someone waits and the
    // screen shows: not while its window is closed to the tray or minimised.
    property real now: Date.now()
    // How far the waiting times off the list's edges still follow the clock, and how far a scroll
    // goes before the rows look whether they are shown.
    readonly property real shownStep: 64
    readonly property bool ticking: visible && Window.visibility !== Window.Hidden
                                    && Window.visibility !== Window.Minimized && boards !== null
                                    && boards.anyoneWaiting

    signal reloadRequested()
    signal loggedInChangeRequested(string queueId, bool loggedIn)
    signal pausedChangeRequested(string queueId, bool paused)

    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Queues")
    // Asked once the screen is made (not while it is being made), so whoever placed it hears it.
    Timer {
        running: true
        interval: 0
        onTriggered: root.reloadRequested()
    }

    Timer {
        objectName: "tick"
        interval: 1000
        repeat: true
        running: root.ticking
        onTriggered: root.now = Date.now()
        onRunningChanged: if (running) root.now = Date.now()
    }

    Shortcut {
        sequences: ["Ctrl+R", "F5"]
        onActivated: root.reloadRequested()
    }

    Item {
        id: header
        width: parent.width
        height: 52

        ScreenTitle {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Queues")
        }

        SoftButton {
            objectName: "reload"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Reload")
            onClicked: root.reloadRequested()
        }
    }

    ListView {
        id: list
        objectName: "cards"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        topMargin: 4
        bottomMargin: 16
        spacing: 14
        clip: true
        model: root.memberships

        // The row's roles (queueId, name, loggedIn, paused, waiting) fill the card's own.
        delegate: QueueCard {
            id: card

            x: 16
            width: list.width - 32
            board: watch.hasBoard ? QueueText.boardView(watch.board) : undefined
            me: root.me
            now: root.now
            // The list's view over the card (and a step beyond each edge), in the card's own
            // coordinates by whole steps: the card's times follow the clock only there, and the
            // rows look again only when a scroll crosses a step.
            shownTop: Math.floor((list.contentY - y) / root.shownStep) * root.shownStep - root.shownStep
            shownBottom: shownTop + list.height + 3 * root.shownStep
            onLoggedInChangeRequested: wanted => root.loggedInChangeRequested(card.queueId, wanted)
            onPausedChangeRequested: wanted => root.pausedChangeRequested(card.queueId, wanted)

            QueueBoardWatch {
                id: watch
                boards: root.boards
                queueId: card.queueId
            }
        }
    }

    ListScrollBar {
        flickable: list
    }

    Column {
        objectName: "empty"
        anchors.centerIn: list
        visible: list.count === 0
        spacing: Theme.spacing

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            name: "queues"
            color: Theme.textSecondary
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("No queues")
            color: Theme.textPrimary
            font: Theme.headline
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Queues you are an agent of appear here.")
            color: Theme.textSecondary
            font: Theme.footnote
        }
    }
}
