import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// An item of the conference menus with its icon, in the app's palette and font; a destructive
// one in red.
MenuItem {
    id: root

    property bool destructive: false
    property string iconName

    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true
    Accessible.name: text
    // The control's own Press action does not reach it on Qt 6.4; the item closes its menu as
    // a click does.
    Accessible.onPressAction: if (root.enabled) root.triggered()

    contentItem: Row {
        spacing: Theme.spacing
        opacity: root.enabled ? 1 : 0.4

        Icon {
            objectName: "icon"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            visible: root.iconName !== ""
            name: root.iconName
            color: root.destructive ? Theme.red : Theme.textPrimary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            color: root.destructive ? Theme.red : Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 13
        }
    }

    background: Rectangle {
        radius: Theme.radiusSmall
        color: root.highlighted || root.hovered ? Theme.fill : "transparent"
    }
}
