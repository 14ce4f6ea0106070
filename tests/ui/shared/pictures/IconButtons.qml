import QtQuick
import Palvox.Ui

// The icon button in its looks: bare, on a tint, switched on, busy, disabled, with a caption,
// and with the keyboard focus ring.
Rectangle {
    width: 520
    height: 110
    color: Theme.background

    Row {
        anchors.centerIn: parent
        spacing: 22

        IconButton { iconName: "close"; text: "Close window"; size: 24; glyphSize: 14; cornerRadius: Theme.radiusSmall; ink: Theme.textSecondary }
        IconButton { iconName: "phone"; text: "Call"; tint: Theme.alpha(Theme.green, 0.12); ink: Theme.green }
        IconButton { iconName: "phone-end"; text: "End"; tint: Theme.red; ink: Theme.onTint }
        IconButton { iconName: "mic-off"; text: "Mute"; caption: "Mute"; size: 44; glyphSize: 16; tint: Theme.fill; checked: true }
        IconButton { iconName: "phone"; text: "Call"; tint: Theme.green; ink: Theme.onTint; busy: true }
        IconButton { iconName: "phone"; text: "Call"; tint: Theme.green; ink: Theme.onTint; enabled: false }
        IconButton {
            iconName: "pause"
            text: "Hold"
            caption: "Hold"
            size: 44
            glyphSize: 16
            tint: Theme.fill
            Component.onCompleted: forceActiveFocus(Qt.TabFocusReason)
        }
    }
}
