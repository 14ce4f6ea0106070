import QtQuick
import Palvox.Ui

// A small indeterminate spinner: an open ring turning once a second.
Icon {
    id: root

    property bool running: true

    implicitWidth: 16
    implicitHeight: 16
    name: "spinner"
    color: Theme.accent
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Working")

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: root.running && root.visible
    }
}
