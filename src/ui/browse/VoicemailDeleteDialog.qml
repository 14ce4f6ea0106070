import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// Asks before a voicemail message is deleted, in the app's dialog style: a card with the
// question, what it does, and the choices as buttons; Escape or a click outside cancels. Made
// by the voicemail screen when it first asks (VoicemailView), so the screen loads no Qt Quick
// Controls until then; accepted() tells it to delete `messageId`.
Dialog {
    id: dialog
    objectName: "confirmDelete"

    property string messageId

    // A popup takes no font from the items around it: the main window's give it themselves.
    font: Theme.body
    anchors.centerIn: parent
    width: Math.min(360, (parent ? parent.width : 400) - 40)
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

    Column {
        id: deleteColumn
        width: parent.width
        spacing: Theme.spacingWide

        Text {
            width: parent.width
            text: dialog.title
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
            onClicked: dialog.accept()
        }

        SoftButton {
            objectName: "deleteCancel"
            width: parent.width
            text: qsTr("Cancel")
            tint: Theme.textSecondary
            onClicked: dialog.reject()
        }
    }
}
