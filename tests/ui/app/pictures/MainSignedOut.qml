import QtQuick
import Palvox.Ui.App
import Palvox.Services

RootView {
    width: 920
    height: 640
    sessionState: SessionState.SignedOut
    section: "keypad"
    unreadVoicemailCount: 0
    waitingCallerCount: 0
    hasQueues: false
    phoneError: ""
    sessionError: ""
}
