pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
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

    function askDelete(messageId: string) {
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

    // In the app's dialog style: a card with the question, what it does, and the choices as
    // buttons; Escape or a click outside cancels.
    Dialog {
        id: confirmDelete
        objectName: "confirmDelete"
        // A popup takes no font from the items around it: the main window's give it themselves.
        font: Theme.body
        property string messageId
        anchors.centerIn: parent
        width: Math.min(360, root.width - 40)
        height: deleteColumn.implicitHeight + topPadding + bottomPadding
        modal: true
        focus: true
        title: qsTr("Delete this message?")
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 18
        header: Item {}
        footer: Item {}
        background: Rectangle {
            radius: Theme.radiusCard
            color: Theme.card
            border.color: Theme.separator
        }
        onAccepted: actions.remove(messageId)

        Column {
            id: deleteColumn
            width: parent.width
            spacing: Theme.spacingWide

            Text {
                width: parent.width
                text: confirmDelete.title
                font: Theme.headline
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Text {
                width: parent.width
                text: qsTr("The message is deleted from your mailbox.")
                font: Theme.body
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }

            SoftButton {
                objectName: "deleteConfirm"
                width: parent.width
                text: qsTr("Delete")
                tint: Theme.red
                onClicked: confirmDelete.accept()
            }

            SoftButton {
                objectName: "deleteCancel"
                width: parent.width
                text: qsTr("Cancel")
                tint: Theme.textSecondary
                onClicked: confirmDelete.reject()
            }
        }
    }
}
