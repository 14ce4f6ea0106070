import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Palvox.Ui

// The sign-out's confirmation over the settings window: remove this computer from the user's
// devices, keep it, or cancel. The settings form makes it from this file when first asked, so
// Qt Quick Controls load with the dialog, not with the form; the form is its owner and it goes
// with the form.
Dialog {
    id: signOutDialog
    objectName: "signOutDialog"

    // One of the two sign-outs was chosen: the dialog stays open until its owner closes it.
    signal chosen(bool removeDevice)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    title: qsTr("Sign out of palvox KQ?")
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 18

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.card
        border.color: Theme.separator
    }

    // The title is part of the content; no header or button bar of the style's own.
    header: Item {}
    footer: Item {}
    height: dialogColumn.implicitHeight + topPadding + bottomPadding

    Column {
        id: dialogColumn
        width: parent.width
        spacing: Theme.spacingWide

        Text {
            width: parent.width
            text: signOutDialog.title
            font: Theme.headline
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            width: parent.width
            text: qsTr("Removing this computer deletes it from your devices; it stops ringing. Keeping it lets you sign in again with the same device.")
            font: Theme.body
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }

        SoftButton {
            objectName: "signOutRemove"
            width: parent.width
            text: qsTr("Sign out and remove this computer")
            tint: Theme.red
            onClicked: signOutDialog.chosen(true)
        }

        SoftButton {
            objectName: "signOutKeep"
            width: parent.width
            text: qsTr("Sign out, keep the device")
            onClicked: signOutDialog.chosen(false)
        }

        SoftButton {
            objectName: "signOutCancel"
            width: parent.width
            text: qsTr("Cancel")
            tint: Theme.textSecondary
            onClicked: signOutDialog.close()
        }
    }
}
