import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account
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
        loginScreen: Component {
            LoginView {
                sessionState: Session.state
                error: Session.error
                server: Session.server
                onServerSaveRequested: text => serverRefusal = Session.chooseServer(text)
                onSignInRequested: Session.beginSignIn()
                onCancelRequested: Session.cancelSignIn()
            }
        }
        recentsScreen: Component {
            RecentsView {
                model: RecentsModel {
                    sourceModel: Session.historyItems
                    directory: Session.directory
                    contacts: PhoneContacts
                    avatars: Session.avatars
                }
                loading: Session.history.loading
                hasLoaded: Session.history.hasLoaded
                lastError: Session.history.lastError
                startingCall: Phone.startingCall
                onReloadRequested: Session.history.requestReload()
                onLoadMoreRequested: Session.history.requestMore()
                onCallRequested: number => Phone.dial(number)
            }
        }
        voicemailScreen: Component { VoicemailView {} }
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
                kind: Phone.registration.kind
            }
        }
        directoryScreen: Component { DirectoryScreen {} }
        onSettingsRequested: mainWindow.openSettings()
    }

    // Quits from the main window as from the tray panel.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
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
        // The section the window shows first ("contacts" for the address book's switch).
        property string section: ""
        onVisibleChanged: {
            if (!visible)
                section = "";
        }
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
                SettingsView {
                    // Loaded by file: it needs the app's own C++ types, which a test that loads
                    // this window alone does not have.
                    appSection: Component { Loader { source: Qt.resolvedUrl("AppSection.qml") } }
                    profileSection: Component {
                        ProfileSection {
                            name: Session.me.name
                            email: Session.me.email
                            extensionNumber: Session.me.extensionNumber
                            hasPicture: Session.me.hasAvatar
                            avatar: Session.me.avatarRef
                            uploading: Session.avatars.uploading
                            onUpload: jpeg => Session.avatars.upload(jpeg)
                            onRemovePicture: Session.avatars.remove()
                            onPictureFailed: text => Session.error = text
                        }
                    }
                }
            }
        }

        Binding {
            target: settingsContent.item
            property: "section"
            value: settingsWindow.section
            when: settingsContent.item !== null
        }

        Connections {
            target: settingsContent.item
            ignoreUnknownSignals: true
            function onDismissRequested() {
                settingsWindow.close();
            }
        }
    }

    // The call window: CallWindows opens it for each new call and closes it when none is left.
    CallWindow {
        anchorWindow: mainWindow
    }
}
