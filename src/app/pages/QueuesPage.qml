import QtQuick
import Palvox.Services
import Palvox.Ui.Browse

// The user's queues with the live boards.
BodyFontScope {
    contentItem: QueuesView {
        memberships: Session.queues.memberships
        boards: Live.boards
        me: Session.hasMe ? Session.me.id : ""
        onReloadRequested: Session.queues.reload()
        onLoggedInChangeRequested: (queueId, loggedIn) => Session.queues.setLoggedIn(queueId, loggedIn)
        onPausedChangeRequested: (queueId, paused) => Session.queues.setPaused(queueId, paused)
    }
}
