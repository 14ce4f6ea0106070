import QtQuick
import Palvox.Ui

// A row's leading tile where there is no picture: an icon on an accent-tinted square.
Rectangle {
    id: root

    // A bundled icon's name (resources/icons), e.g. "group", "call-flow", "voicemail".
    required property string iconName

    implicitWidth: 40
    implicitHeight: 40
    radius: Theme.radius
    color: Theme.alpha(Theme.accent, 0.12)
    Accessible.ignored: true

    Icon {
        anchors.centerIn: parent
        width: 18
        height: 18
        name: root.iconName
        color: Theme.accent
    }
}
