import QtQuick
import Palvox.Ui.App

RootView {
    width: 920
    height: 640
    sessionState: RootView.Loading
    section: "keypad"
    unreadVoicemailCount: 0
    waitingCallerCount: 0
    hasQueues: false
    phoneError: ""
    sessionError: ""
}
