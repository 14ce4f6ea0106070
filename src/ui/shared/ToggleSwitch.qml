import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The app's on/off switch: an accent track while on, a quiet one while off. Return toggles it
// like Space.
Switch {
    id: root

    padding: 0
    implicitWidth: 36
    implicitHeight: 24
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()

    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: root.leftPadding
        y: parent.height / 2 - height / 2
        radius: height / 2
        // Off is a grey track that stands out from the card in both palettes.
        color: root.checked ? Theme.accent : Theme.alpha(Theme.textSecondary, 0.45)
        opacity: root.enabled ? 1.0 : 0.5
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.alpha(Theme.accent, 0.5)

        Rectangle {
            x: root.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: Theme.radius
            color: Theme.onTint
            border.width: 1
            border.color: Theme.alpha(Theme.shade, 0.12)
        }
    }
    contentItem: Item {}
}
