import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A round 44×44 button of the voicemail strip: a white glyph on a tinted disc.
AbstractButton {
    id: root

    required property string glyph
    required property color tint
    property real glyphSize: 18

    implicitWidth: 44
    implicitHeight: 44
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: text

    // The hit area is the disc, not the square around it.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const dx = point.x - root.width / 2;
            const dy = point.y - root.height / 2;
            return dx * dx + dy * dy <= root.width * root.width / 4;
        }
    }

    background: Rectangle {
        radius: width / 2
        color: root.down ? Qt.darker(root.tint, 1.15) : root.hovered ? Qt.lighter(root.tint, 1.08) : root.tint
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.textPrimary
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: root.glyphSize
            height: root.glyphSize
            name: root.glyph
            color: "white"
        }
    }
}
