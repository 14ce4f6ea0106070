import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App

// The main window's content, bound to the app's objects. The window makes it once its first
// frame (the background alone: the session is still loading) is drawn.
//
// Neither the window nor this is a Qt Quick Controls control: Recents, the sidebar and the
// alert-free window use none of them, and their libraries load only with what does (a menu, a
// dialog, a screen with controls, the settings window). The screens with controls give them
// the body font (pages/BodyFontScope.qml); popups take theirs from their window alone: the main
// window's own set the body font themselves, and the tool tip the windows share is given
// `popupFont` while it shows for an item in here (ToolTipHost.qml).
FocusScope {
    id: content

    signal settingsRequested()

    // The settings window shows the session's error (the window sets it).
    property bool sessionErrorElsewhere: false

    readonly property font popupFont: Theme.body

    // While the session still loads (a restart, until the kept sign-in is set up) the sidebar and
    // the chosen section's screen come next: their files, and the types they use, are read on
    // the QML loader thread meanwhile, while the set-up's requests are out, instead of on the
    // main thread once the session is signed in. Let go once signed in or out.
    property list<Component> readAhead
    Component.onCompleted: {
        if (view.sessionState !== SessionState.Loading)
            return;
        // The section's screen file: "recents" is pages/RecentsPage.qml (as below).
        const section = view.section;
        const screen = "pages/" + section[0].toUpperCase() + section.slice(1) + "Page.qml";
        readAhead = [Qt.createComponent(view.signedInLayoutUrl, Component.Asynchronous),
                     Qt.createComponent(Qt.resolvedUrl(screen), Component.Asynchronous)];
    }

    RootView {
        id: view
        anchors.fill: parent
        onSessionStateChanged: content.readAhead = []
        sessionState: Session.state
        unreadVoicemailCount: Session.voicemail.unreadCount
        waitingCallerCount: Session.queues.waitingCallerCount
        hasQueues: Session.queues.hasQueues
        phoneError: Phone.lastError
        sessionError: Session.error
        sessionErrorElsewhere: content.sessionErrorElsewhere
        onPhoneErrorDismissed: Phone.clearLastError()
        onSessionErrorDismissed: Session.error = ""
        onSettingsRequested: content.settingsRequested()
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
                doNotDisturb: Session.profile.doNotDisturb
            }
        }
    }

    // The window's background follows the desktop's colours from here on; its first frame had
    // them from the start-up, which reads the main window without this module.
    Binding {
        target: content.Window.window
        property: "color"
        value: Theme.background
        when: content.Window.window !== null
    }
}
