import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Ui.Browse

ApplicationWindow {
    id: mainWindow
    objectName: "main"
    title: "palvox KQ"
    width: 920
    height: 640
    minimumWidth: 640
    minimumHeight: 420
    visible: true
    color: Theme.background
    font: Theme.body

    MacRootView {
        anchors.fill: parent
        sessionState: Session.state
        unreadVoicemailCount: Session.voicemail.unreadCount
        waitingCallerCount: Session.queues.waitingCallerCount
        hasQueues: Session.queues.hasQueues
        phoneError: Phone.lastError
        sessionError: Session.error
        onPhoneErrorDismissed: Phone.clearLastError()
        onSessionErrorDismissed: Session.error = ""
        voicemailScreen: Component { VoicemailView {} }
    }
}
