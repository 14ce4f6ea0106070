import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A capsule button with an icon and a word, as the held-call strip uses them; `prominent` fills
// it with the accent.
AbstractButton {
    id: root

    property string iconName
    property bool prominent: false
    readonly property color ink: prominent ? Theme.onTint : Theme.accent

    implicitHeight: 26
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: 10
    rightPadding: 10
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.family: Theme.fontFamily
    font.weight: Font.Medium
    font.pixelSize: Theme.fontSizeCallout
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: height / 2
        color: root.prominent ? (root.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
                              : Theme.alpha(Theme.accent, root.down ? 0.24 : root.hovered ? 0.18 : 0.12)
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: root.prominent ? Theme.textPrimary : Theme.accent
    }

    contentItem: Row {
        spacing: 5

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            name: root.iconName
            color: root.ink
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: root.ink
        }
    }
}
