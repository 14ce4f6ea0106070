import QtQuick
import Palvox.Ui.App
import Palvox.Services

RootView {
    width: 920
    height: 640
    sessionState: SessionState.SignedIn
    section: "queues"
    unreadVoicemailCount: 1
    waitingCallerCount: 4
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
