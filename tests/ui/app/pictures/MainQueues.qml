import QtQuick
import Palvox.Ui.App

RootView {
    width: 920
    height: 640
    sessionState: RootView.SignedIn
    section: "queues"
    unreadVoicemailCount: 1
    waitingCallerCount: 4
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
