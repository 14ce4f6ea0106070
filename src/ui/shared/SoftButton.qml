import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A quiet capsule button on a tinted fill: the app's secondary action button.
Button {
    id: root

    // The colour of the text and of the fill under it.
    property color tint: Theme.accent

    implicitHeight: 30
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.weight: Font.Medium
    font.pixelSize: 13
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.name: text

    contentItem: Text {
        text: root.text
        font: root.font
        color: root.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: height / 2
        color: root.down ? Theme.alpha(root.tint, 0.22)
                         : root.hovered ? Theme.alpha(root.tint, 0.16) : Theme.alpha(root.tint, 0.10)
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }
}
