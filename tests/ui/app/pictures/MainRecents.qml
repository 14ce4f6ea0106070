import QtQuick
import Palvox.Ui.App

MacRootView {
    width: 920
    height: 640
    sessionState: MacRootView.SignedIn
    section: "recents"
    unreadVoicemailCount: 0
    waitingCallerCount: 0
    hasQueues: false
    phoneError: ""
    sessionError: ""
}
