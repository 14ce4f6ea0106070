import QtQuick
import Palvox.Ui.App
import Palvox.Services

RootView {
    width: 920
    height: 640
    sessionState: SessionState.SignedIn
    section: "directory"
    unreadVoicemailCount: 0
    waitingCallerCount: 0
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
