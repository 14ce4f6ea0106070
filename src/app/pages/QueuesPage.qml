import QtQuick
import Palvox.Services
import Palvox.Ui.Browse

// The user's queues with the live boards, in a focus scope of its own within the section's
// loader, as the screen stood there alone.
FocusScope {
    focus: true

    QueuesView {
        anchors.fill: parent
        memberships: Session.queues.memberships
        boards: Live.boards
        me: Session.hasMe ? Session.me.id : ""
        onReloadRequested: Session.queues.reload()
        onLoggedInChangeRequested: (queueId, loggedIn) => Session.queues.setLoggedIn(queueId, loggedIn)
        onPausedChangeRequested: (queueId, paused) => Session.queues.setPaused(queueId, paused)
    }
}
