import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Ui.Account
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
        directoryScreen: Component { DirectoryScreen {} }
        onSettingsRequested: mainWindow.openSettings()
    }

    function openSettings() {
        settingsWindow.show();
        settingsWindow.raise();
        settingsWindow.requestActivate();
    }

    // The settings window; its content is built anew each time it opens, so the forwarding
    // editor and the dialogs start from their initial state.
    Window {
        id: settingsWindow
        objectName: "settings"
        title: qsTr("Settings")
        width: 520
        height: 680
        minimumWidth: 460
        minimumHeight: 480
        color: Theme.background

        Loader {
            id: settingsContent
            anchors.fill: parent
            active: settingsWindow.visible
            focus: true
            sourceComponent: Component {
                SettingsView {}
            }
        }

        Connections {
            target: settingsContent.item
            ignoreUnknownSignals: true
            function onDismissRequested() {
                settingsWindow.close();
            }
        }
    }
}
