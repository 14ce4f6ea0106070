import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// One round key of the dial pad: the digit large, its letters small beneath it.
HoldButton {
    id: root

    required property string digit
    required property string letters

    implicitWidth: 78
    implicitHeight: 78
    Accessible.role: Accessible.Button
    Accessible.name: digit

    background: Rectangle {
        radius: width / 2
        color: root.down ? Theme.alpha(Theme.muted, 0.32)
                         : root.hovered ? Theme.alpha(Theme.muted, 0.2) : Theme.alpha(Theme.muted, 0.12)
        border.width: 1
        border.color: Theme.alpha(Theme.separator, 0.8)
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent

            Item {
                width: 40
                height: 40
                anchors.horizontalCenter: parent.horizontalCenter

                Text {
                    anchors.centerIn: parent
                    visible: root.digit !== "*" && root.digit !== "#"
                    text: root.digit
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeDigit
                }

                Icon {
                    anchors.centerIn: parent
                    visible: root.digit === "*" || root.digit === "#"
                    width: 22
                    height: 22
                    name: root.digit === "*" ? "asterisk" : "hash"
                    color: Theme.textPrimary
                }
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                // A space keeps every key's layout the same.
                text: root.letters === "" ? " " : root.letters
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontSizeMicro
                font.letterSpacing: 1.5
            }
        }
    }
}
