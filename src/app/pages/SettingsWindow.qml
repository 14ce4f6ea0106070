import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account
import Palvox.Ui.App
import Palvox.Ui.Call

// The settings window; its content is built anew each time it opens, so the forwarding editor
// and the dialogs start from their initial state.
Window {
    id: settings
    objectName: "settings"
    title: qsTr("Settings")
    // The section the window shows first ("contacts" for the address book's switch); set again
    // each time the window is opened for it.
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

    // The main window: the settings open over it (over the middle of its screen while it is
    // closed), not wherever the window manager puts a window without a place.
    property Window anchorWindow: null
    Component.onCompleted: {
        const at = WindowPlacement.centredOver(anchorWindow, Qt.size(width, height));
        x = at.x;
        y = at.y;
    }

    Loader {
        id: settingsContent
        anchors.fill: parent
        active: settings.visible
        focus: true
        sourceComponent: Component {
            SettingsView {
                // Loaded by file: it needs the app's own C++ types, which a test that loads
                // this window alone does not have.
                appSection: Component { Loader { source: Qt.resolvedUrl("../AppSection.qml") } }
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

    // The main window sets it while the user works here: the session's errors (a picture
    // that cannot be used, a refused forwarding or do-not-disturb, a failed upload) then show
    // over this window, where they were raised, not behind it.
    property bool showsErrors: false

    ErrorAlertHost {
        anchors.fill: parent
        message: settings.showsErrors && Session.state === SessionState.SignedIn ? Session.error : ""
        onAcknowledged: Session.error = ""
    }

    Binding {
        target: settingsContent.item
        property: "section"
        value: settings.section
        when: settingsContent.item !== null
    }

    Connections {
        target: settingsContent.item
        ignoreUnknownSignals: true
        function onDismissRequested() {
            settings.close();
        }
    }
}
