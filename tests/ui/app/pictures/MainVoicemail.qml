import QtQuick
import Palvox.Ui.App

MacRootView {
    width: 920
    height: 640
    sessionState: MacRootView.SignedIn
    section: "voicemail"
    unreadVoicemailCount: 12
    waitingCallerCount: 0
    hasQueues: true
    phoneError: ""
    sessionError: ""
}
