import QtQuick
import Palvox.Ui.App

MacRootView {
    width: 920
    height: 640
    sessionState: MacRootView.SignedIn
    section: "keypad"
    unreadVoicemailCount: 3
    waitingCallerCount: 2
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
