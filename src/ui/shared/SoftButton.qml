import QtQuick
import Palvox.Ui

// A quiet capsule button on a tinted fill: the app's secondary action button. A press gives it
// the focus, as Tab does (no ring then).
ButtonBase {
    id: root

    // The colour of the text and of the fill under it.
    property color tint: Theme.accent

    implicitWidth: label.implicitWidth + 32
    implicitHeight: 30
    focusOnPress: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.down ? Theme.alpha(root.tint, 0.22)
                         : root.hovered ? Theme.alpha(root.tint, 0.16) : Theme.alpha(root.tint, 0.10)
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }

    // Where a button's label lies: 16 from either side, 6 from the top and the bottom.
    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        text: root.text
        font.family: Theme.fontFamily
        font.weight: Font.Medium
        font.pixelSize: Theme.fontSizeBody
        color: root.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
