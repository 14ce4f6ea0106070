import QtQuick
import Palvox.Ui.App

MacRootView {
    width: 920
    height: 640
    sessionState: MacRootView.SignedIn
    section: "queues"
    unreadVoicemailCount: 1
    waitingCallerCount: 4
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
