import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App

// The main window's content, bound to the app's objects. The window makes it once its first
// frame (the background alone: the session is still loading) is drawn.
RootView {
    sessionState: Session.state
    unreadVoicemailCount: Session.voicemail.unreadCount
    waitingCallerCount: Session.queues.waitingCallerCount
    hasQueues: Session.queues.hasQueues
    phoneError: Phone.lastError
    sessionError: Session.error
    onPhoneErrorDismissed: Phone.clearLastError()
    onSessionErrorDismissed: Session.error = ""
    // Each screen's file is read when the screen is first shown, not at start.
    loginScreen: Component { Loader { source: Qt.resolvedUrl("pages/LoginPage.qml") } }
    recentsScreen: Component { Loader { source: Qt.resolvedUrl("pages/RecentsPage.qml") } }
    voicemailScreen: Component { Loader { source: Qt.resolvedUrl("pages/VoicemailPage.qml") } }
    keypadScreen: Component { Loader { source: Qt.resolvedUrl("pages/KeypadPage.qml") } }
    queuesScreen: Component { Loader { source: Qt.resolvedUrl("pages/QueuesPage.qml") } }
    directoryScreen: Component { Loader { source: Qt.resolvedUrl("pages/DirectoryPage.qml") } }
    registrationBadge: Component {
        RegistrationBadge {
            kind: Phone.registration.kind
        }
    }
}
