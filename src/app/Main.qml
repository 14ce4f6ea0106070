import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Ui.Browse
import Palvox.Ui.Call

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
        keypadScreen: Component {
            KeypadView {
                registered: Phone.registration.kind === PhoneRegistration.Registered
                startingCall: Phone.startingCall
                onDialRequested: number => Phone.dial(number)
            }
        }
        queuesScreen: Component {
            QueuesView {
                memberships: Session.queues.memberships
                boards: Live.boards
                me: Session.hasMe ? Session.me.id : ""
                onReloadRequested: Session.queues.reload()
                onLoggedInChangeRequested: (queueId, loggedIn) => Session.queues.setLoggedIn(queueId, loggedIn)
                onPausedChangeRequested: (queueId, paused) => Session.queues.setPaused(queueId, paused)
            }
        }
        registrationBadge: Component {
            RegistrationBadge {
                registration: Phone.registration
            }
        }
        directoryScreen: Component { DirectoryScreen {} }
    }
}
