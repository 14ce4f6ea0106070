import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic
import Palvox.Ui

// Asks before a step that cannot be undone: the question, the destructive action in red and
// "Cancel", which has the focus, so Return or Escape alone never confirm.
Popup {
    id: root

    property string question
    property string actionText

    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 300
    modal: true
    padding: 18
    closePolicy: Popup.CloseOnEscape

    onOpened: cancelButton.forceActiveFocus()

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.card
        border.width: 1
        border.color: Theme.separator
    }

    Column {
        width: parent.width
        spacing: 14
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.question

        Text {
            width: parent.width
            text: root.question
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSizeSubheadline
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacing

            SoftButton {
                id: cancelButton
                objectName: "confirmCancel"
                text: qsTr("Cancel")
                onClicked: root.close()
            }

            Button {
                id: actionButton
                objectName: "confirmAction"
                text: root.actionText
                hoverEnabled: true
                implicitHeight: 30
                leftPadding: 16
                rightPadding: 16
                Accessible.name: text
                onClicked: {
                    root.close();
                    root.confirmed();
                }
                Keys.onReturnPressed: actionButton.clicked()
                Accessible.onPressAction: actionButton.clicked()
                Keys.onEnterPressed: actionButton.clicked()

                contentItem: Text {
                    text: actionButton.text
                    color: Theme.onTint
                    font.family: Theme.fontFamily
                    font.weight: Font.Medium
                    font.pixelSize: Theme.fontSizeBody
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: actionButton.down ? Qt.darker(Theme.red, 1.15) : Theme.red
                    border.width: actionButton.visualFocus ? Theme.focusRing : 0
                    border.color: Theme.textPrimary
                }
            }
        }
    }
}
