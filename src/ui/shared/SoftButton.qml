import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A quiet capsule button on a tinted fill: the app's secondary action button.
Button {
    id: root

    implicitHeight: 30
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.weight: Font.Medium
    font.pixelSize: 13
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.name: text

    contentItem: Text {
        text: root.text
        font: root.font
        color: Theme.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: height / 2
        color: root.down ? Theme.alpha(Theme.accent, 0.22)
                         : root.hovered ? Theme.alpha(Theme.accent, 0.16) : Theme.alpha(Theme.accent, 0.10)
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
