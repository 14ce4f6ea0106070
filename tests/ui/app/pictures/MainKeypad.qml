import QtQuick
import Palvox.Ui.App
import Palvox.Services

RootView {
    width: 920
    height: 640
    sessionState: SessionState.SignedIn
    section: "keypad"
    unreadVoicemailCount: 3
    waitingCallerCount: 2
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
