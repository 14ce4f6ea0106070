import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// An item of the conference menus, in the app's palette and font; a destructive one in red.
MenuItem {
    id: root

    property bool destructive: false

    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true
    Accessible.name: text

    contentItem: Text {
        text: root.text
        color: root.destructive ? Theme.red : Theme.textPrimary
        opacity: root.enabled ? 1 : 0.4
        font.family: Theme.fontFamily
        font.weight: Font.Medium
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 6
        color: root.highlighted || root.hovered ? Theme.fill : "transparent"
    }
}
