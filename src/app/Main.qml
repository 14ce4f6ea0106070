import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App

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

    RootView {
        anchors.fill: parent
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
        onSettingsRequested: mainWindow.openSettings()
    }

    // Quits from the main window as from the tray panel.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }

    function openSettings() {
        const window = createWindow("settings");
        window.show();
        window.raise();
        window.requestActivate();
    }

    // The settings and call windows are made the first time they are asked for (the first frame
    // shows neither); the window controller asks through here for a window it does not find.
    // The settings window is let go once closed: its content is built anew at each opening
    // anyway, and a hidden window still holds its image and scene.
    property Window settingsWindow: null
    property Window callWindow: null

    Connections {
        target: mainWindow.settingsWindow
        function onVisibleChanged() {
            const window = mainWindow.settingsWindow;
            if (window.visible)
                return;
            mainWindow.settingsWindow = null;
            window.destroy();
        }
    }

    function createWindow(name: string): Window {
        if (name === "settings" && !settingsWindow)
            settingsWindow = make("pages/SettingsWindow.qml", {});
        else if (name === "call" && !callWindow)
            callWindow = make("pages/CallPage.qml", { anchorWindow: mainWindow });
        return name === "settings" ? settingsWindow : name === "call" ? callWindow : null;
    }

    function make(file: string, properties: var): Window {
        const component = Qt.createComponent(Qt.resolvedUrl(file));
        if (component.status !== Component.Ready) {
            console.error(component.errorString());
            return null;
        }
        return component.createObject(mainWindow, properties) as Window;
    }
}
