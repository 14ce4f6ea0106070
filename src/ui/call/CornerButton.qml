import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A small borderless icon button of the call window's corners (the form switch, close,
// minimise); `text` is its tooltip and spoken name.
AbstractButton {
    id: root

    property string iconName

    implicitWidth: 24
    implicitHeight: 24
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: text

    background: Rectangle {
        radius: 6
        color: root.hovered ? Theme.fill : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 14
            height: 14
            name: root.iconName
            color: Theme.textSecondary
        }
    }
}
