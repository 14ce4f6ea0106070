import QtQuick
import Palvox.Ui

// The app's on/off switch, in plain Qt Quick so that the windows that show one need no Qt
// Quick Controls: an accent track while on, a quiet one while off. A click, Space, Return and
// Enter turn it over (`toggled`, then `clicked`), as do the accessibility Toggle and Press
// actions; a press takes the focus, the ring shows for keyboard focus only. A screen reader
// meets it as a check box with its checked state, as it met the controls' switch.
ButtonBase {
    id: root

    // The track, whose colour says on or off.
    readonly property Item indicator: track

    checkable: true
    focusOnPress: true
    implicitWidth: 36
    implicitHeight: 24
    Accessible.role: Accessible.CheckBox
    Keys.onReturnPressed: root.click()
    Keys.onEnterPressed: root.click()

    // The accessibility Toggle action: Qt calls this by its name (as it does for the controls),
    // which keeps the action listed once; a handler on Accessible.toggleAction would add it again.
    function accessibleToggleAction() {
        click();
    }

    Rectangle {
        id: track
        objectName: "track"
        y: parent.height / 2 - height / 2
        width: 36
        height: 20
        radius: height / 2
        // Off is a grey track that stands out from the card in both palettes.
        color: root.checked ? Theme.accent : Theme.alpha(Theme.textSecondary, 0.45)
        opacity: root.enabled ? 1.0 : 0.5
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.alpha(Theme.accent, 0.5)

        Rectangle {
            objectName: "knob"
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
}
