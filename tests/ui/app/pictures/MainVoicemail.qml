import QtQuick
import Palvox.Ui.App

RootView {
    width: 920
    height: 640
    sessionState: RootView.SignedIn
    section: "voicemail"
    unreadVoicemailCount: 12
    waitingCallerCount: 0
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
