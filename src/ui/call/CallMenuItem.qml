import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// An item of the conference menus with its icon, in the app's palette and font; a destructive
// one in red. Its Press acts as a click does (MenuChoice).
MenuChoice {
    id: root

    property bool destructive: false
    property string iconName

    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true
    Accessible.name: text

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
            font.pixelSize: Theme.fontSizeBody
        }
    }

    background: Rectangle {
        radius: Theme.radiusSmall
        color: root.highlighted || root.hovered ? Theme.fill : "transparent"
    }
}
