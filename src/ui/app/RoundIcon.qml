import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The tray panel's round icon button: a white glyph (or a white spinner) on a disc of `tint`,
// at 0.4 opacity while disabled. `label` is its tooltip and its accessible name.
AbstractButton {
    id: root

    required property string iconName
    required property color tint
    required property string label
    property bool spinning: false

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: label

    background: Rectangle {
        objectName: "disc"
        radius: width / 2
        color: root.tint
        opacity: root.enabled ? 1.0 : 0.4
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.accent
    }

    contentItem: Item {
        Icon {
            objectName: "glyph"
            anchors.centerIn: parent
            width: 13
            height: 13
            visible: !root.spinning
            name: root.iconName
            color: "white"
            opacity: root.enabled ? 1.0 : 0.7
        }

        Spinner {
            objectName: "spinner"
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: root.spinning
            running: root.spinning
            color: "white"
        }
    }
}
