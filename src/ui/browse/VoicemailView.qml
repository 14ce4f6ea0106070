pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Browse

// The Voicemail section: the mailbox's messages from the session, played one at a time by the
// screen's own player. Loads when shown; leaving it stops playback. Deleting asks first.
Rectangle {
    id: root

    // The expanded message's id; kept while the screen is hidden.
    property string expandedId
    readonly property VoicemailPlayer player: actions.player

    color: Theme.background

    function titleFor(caller: var): string {
        if (caller === undefined || caller === null || caller === "")
            return qsTr("Unknown caller");
        const colleague = Session.directory.colleagueNameFor(caller);
        if (colleague !== "")
            return colleague;
        const person = PhoneContacts.personFor(caller);
        return person.name !== "" ? person.name : caller;
    }

    function avatarFor(caller: var): var {
        if (caller === undefined || caller === null || caller === "" || !Session.directory.hasDirectory)
            return undefined;
        return Session.directory.colleagueAvatarFor(caller);
    }

    // The colleague's picture wins over the contact's photo.
    function imageFor(caller: var): var {
        if (caller === undefined || caller === null || caller === "" || avatarFor(caller) !== undefined)
            return undefined;
        const person = PhoneContacts.personFor(caller);
        return person.hasThumbnail ? person.thumbnail : undefined;
    }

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
        voicemail: Session.voicemail
        callActive: Phone.hasActiveCall
        // A closed window keeps its items visible: playback must stop with the window too.
        shown: root.visible && root.Window.visibility !== Window.Hidden
        onFailed: text => Session.error = text
    }

    Component.onDestruction: actions.stopPlayback()

    Text {
        id: heading
        objectName: "heading"
        x: 20
        y: 16
        text: qsTr("Voicemail")
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.weight: Font.DemiBold
        font.pixelSize: 20
        Accessible.role: Accessible.Heading
        Accessible.name: text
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
        messages: Session.voicemail.messages
        count: Session.voicemail.messages.count
        player: actions.player
        expandedId: root.expandedId
        titleFor: root.titleFor
        imageFor: root.imageFor
        avatarFor: root.avatarFor
        onReload: Session.voicemail.reload()
        onExpandToggled: messageId => root.expandedId = root.expandedId === messageId ? "" : messageId
        onPlay: messageId => actions.play(messageId)
        onCallBack: caller => root.callBack(caller)
        onToggleRead: messageId => actions.toggleRead(messageId)
        onDeleteRequested: messageId => root.askDelete(messageId)
    }

    Dialog {
        id: confirmDelete
        objectName: "confirmDelete"
        property string messageId
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete this message?")
        standardButtons: Dialog.Cancel | Dialog.Ok
        Component.onCompleted: standardButton(Dialog.Ok).text = qsTr("Delete")
        onAccepted: actions.remove(messageId)

        Label {
            text: qsTr("The message is deleted from your mailbox.")
            font: Theme.body
            color: Theme.textSecondary
        }
    }
}
