import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The main window's one error alert: "Error", the message, "OK". Shown while `message` holds a
// text; OK, Return and Escape all acknowledge it.
Popup {
    id: root
    // A popup takes no font from the items around it: the main window's give it themselves.
    font: Theme.body

    property string message

    signal acknowledged()

    anchors.centerIn: parent
    width: 340
    modal: true
    visible: message !== ""
    closePolicy: Popup.NoAutoClose
    padding: 20

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.card
        border.width: 1
        border.color: Theme.separator
    }

    onOpened: okButton.forceActiveFocus()

    // A plain child, not a contentItem, so the button can carry an id.
    Column {
        width: parent.width
        spacing: Theme.spacing
        Accessible.role: Accessible.AlertMessage
        Accessible.name: qsTr("Error")
        Accessible.description: root.message

        Text {
            width: parent.width
            text: qsTr("Error")
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSizeLead
        }

        Text {
            objectName: "alertMessage"
            width: parent.width
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font: Theme.body
        }

        Item {
            width: parent.width
            height: okButton.height + 8

            Button {
                id: okButton
                objectName: "alertOk"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: qsTr("OK")
                Accessible.name: text
                implicitHeight: 30
                leftPadding: 22
                rightPadding: 22
                font.family: Theme.fontFamily
                font.weight: Font.Medium
                font.pixelSize: Theme.fontSizeBody
                onClicked: root.acknowledged()
                Keys.onReturnPressed: root.acknowledged()
                Accessible.onPressAction: okButton.clicked()
                Keys.onEnterPressed: root.acknowledged()
                Keys.onEscapePressed: root.acknowledged()

                contentItem: Text {
                    text: okButton.text
                    font: okButton.font
                    color: Theme.onTint
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                background: Rectangle {
                    radius: height / 2
                    color: okButton.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent
                    border.width: okButton.visualFocus ? Theme.focusRing : 0
                    border.color: Theme.alpha(Theme.textPrimary, 0.4)
                }
            }
        }
    }
}
