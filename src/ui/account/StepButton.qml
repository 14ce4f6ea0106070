import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// One half of a stepper: a small round button with a plus or a minus.
AbstractButton {
    id: root

    required property string iconName

    implicitWidth: 28
    implicitHeight: 28
    opacity: enabled ? 1 : 0.35
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()

    background: Rectangle {
        radius: width / 2
        color: root.down ? Theme.alpha(Theme.accent, 0.22) : Theme.alpha(Theme.accent, 0.10)
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 14
            height: 14
            name: root.iconName
            color: Theme.accent
        }
    }
}
