pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Browse

// The Voicemail section: the mailbox's messages from the session, played one at a time by the
// screen's own player. Loads when shown and on Reload (Ctrl+R, F5); leaving it, closing or
// minimising its window stops playback. Deleting asks first.
Rectangle {
    id: root

    // The expanded message's id; kept while the screen is hidden.
    property string expandedId
    readonly property VoicemailPlayer player: actions.player
    // On screen: the section is shown and its window neither hidden nor minimised (an item stays
    // visible when its window goes).
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
                                     && Window.visibility !== Window.Minimized

    color: Theme.background

    function callBack(caller: var) {
        const number = Format.dialable(caller ?? "");
        if (number !== "")
            Phone.dial(number);
    }

    // The Dialog of VoicemailDeleteDialog.qml, made by askDelete(); none until then.
    property QtObject confirmDelete: null

    // Asks before deleting; the dialog is made on the first ask, and with it Qt Quick Controls
    // are loaded.
    function askDelete(messageId: string) {
        if (!confirmDelete) {
            const component = Qt.createComponent(Qt.resolvedUrl("VoicemailDeleteDialog.qml"));
            if (component.status !== Component.Ready) {
                console.warn(component.errorString());
                return;
            }
            confirmDelete = component.createObject(root);
            confirmDelete.accepted.connect(() => actions.remove(confirmDelete.messageId));
        }
        confirmDelete.messageId = messageId;
        confirmDelete.open();
    }

    Component.onCompleted: Session.voicemail.reload()
    onVisibleChanged: {
        if (visible)
            Session.voicemail.reload();
    }

    VoicemailActions {
        id: actions
        objectName: "actions"
        voicemail: Session.voicemail
        callActive: Phone.hasActiveCall
        shown: root.onScreen
        onFailed: text => Session.error = text
    }

    Component.onDestruction: actions.stopPlayback()

    ScreenTitle {
        id: heading
        objectName: "heading"
        x: 20
        y: 16
        text: qsTr("Voicemail")
    }

    SoftButton {
        objectName: "reload"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: heading.verticalCenter
        text: qsTr("Reload")
        onClicked: Session.voicemail.reload()
    }

    Shortcut {
        sequences: ["Ctrl+R", "F5"]
        enabled: root.visible
        onActivated: Session.voicemail.reload()
    }

    VoicemailList {
        id: content
        objectName: "content"
        anchors.top: heading.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        hasMailbox: !Session.hasMe || Session.me.hasVoicemailBox
        loaded: Session.voicemail.loaded
        loadError: Session.voicemail.loadError
        messages: VoicemailRowsModel {
            sourceModel: Session.voicemail.messages
            directory: Session.directory
            contacts: PhoneContacts
            avatars: Session.avatars
        }
        count: Session.voicemail.messages.count
        player: actions.player
        expandedId: root.expandedId
        onReload: Session.voicemail.reload()
        onExpandToggled: messageId => root.expandedId = root.expandedId === messageId ? "" : messageId
        onPlay: messageId => actions.play(messageId)
        onCallBack: caller => root.callBack(caller)
        onToggleRead: messageId => actions.toggleRead(messageId)
        onDeleteRequested: messageId => root.askDelete(messageId)
    }
}
