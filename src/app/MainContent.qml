import QtQuick
import QtQuick.Templates as T
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App

// The main window's content, bound to the app's objects. The window makes it once its first
// frame (the background alone: the session is still loading) is drawn.
//
// The window is a plain one (the controls' types are read here, after that frame), so the body
// font its controls inherit comes from this control around them. Popups take theirs from their
// window alone: the main window's own set the body font themselves, and the one tool tip the
// windows share is given it here while it shows for this window.
T.Control {
    id: content

    signal settingsRequested()

    font: Theme.body
    padding: 0

    // While the session still loads (a restart, until the kept sign-in is set up) the sidebar and
    // the chosen section's screen come next: their files, and the types they use, are read on
    // the QML loader thread meanwhile, while the set-up's requests are out, instead of on the
    // main thread once the session is signed in. Let go once signed in or out.
    property list<Component> readAhead
    Component.onCompleted: {
        const view = contentItem as RootView;
        if (view.sessionState !== RootView.Loading)
            return;
        // The section's screen file: "recents" is pages/RecentsPage.qml (as below).
        const section = view.section;
        const screen = "pages/" + section[0].toUpperCase() + section.slice(1) + "Page.qml";
        readAhead = [Qt.createComponent(view.signedInLayoutUrl, Component.Asynchronous),
                     Qt.createComponent(Qt.resolvedUrl(screen), Component.Asynchronous)];
    }

    contentItem: RootView {
        onSessionStateChanged: content.readAhead = []
        sessionState: Session.state
        unreadVoicemailCount: Session.voicemail.unreadCount
        waitingCallerCount: Session.queues.waitingCallerCount
        hasQueues: Session.queues.hasQueues
        phoneError: Phone.lastError
        sessionError: Session.error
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
            }
        }
    }

    // The tool tip the windows share (made once, for the first that shows one): given the body
    // font while it shows for an item in here, and inheriting again once it moves to another
    // window.
    readonly property T.ToolTip sharedToolTip: T.ToolTip.toolTip

    function holds(item: Item): bool {
        for (let at = item; at; at = at.parent) {
            if (at === content)
                return true;
        }
        return false;
    }

    Binding {
        target: content.sharedToolTip
        property: "font"
        value: Theme.body
        when: content.sharedToolTip !== null && content.holds(content.sharedToolTip.parent)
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
