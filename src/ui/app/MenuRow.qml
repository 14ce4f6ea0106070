import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// One row of the tray panel's foot: the title, and the shortcut hint ("Ctrl+Q") at the right
// edge; highlighted under the pointer and while it has keyboard focus.
AbstractButton {
    id: root

    required property string title
    required property string shortcut

    implicitHeight: 26
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    leftPadding: 8
    rightPadding: 8
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Accessible.role: Accessible.MenuItem
    Accessible.name: title
    Accessible.description: shortcut

    background: Rectangle {
        objectName: "highlight"
        radius: Theme.radiusSmall
        color: root.hovered || root.visualFocus ? Theme.fill : "transparent"
    }

    contentItem: Item {
        implicitHeight: 18
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            color: Theme.textPrimary
            font: Theme.callout
        }
        Text {
            objectName: "shortcutHint"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.shortcut
            color: Theme.textSecondary
            font: Theme.callout
        }
    }
}
