import QtQuick
import Palvox.Ui.App
import Palvox.Services

RootView {
    width: 920
    height: 640
    sessionState: SessionState.SignedIn
    section: "voicemail"
    unreadVoicemailCount: 12
    waitingCallerCount: 0
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
