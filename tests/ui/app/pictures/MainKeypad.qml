import QtQuick
import Palvox.Ui.App

RootView {
    width: 920
    height: 640
    sessionState: RootView.SignedIn
    section: "keypad"
    unreadVoicemailCount: 3
    waitingCallerCount: 2
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
