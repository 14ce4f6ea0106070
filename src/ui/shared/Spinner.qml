import QtQuick
import Palvox.Ui

// A small indeterminate spinner: an open ring turning once a second, in twelve steps. Turned
// smoothly it would have the window drawn at the display's full rate for as long as it shows
// (the whole window, under a GL renderer without damage tracking): a core's worth of CPU on a
// software rasteriser while a sign-in waits for the browser.
Icon {
    id: root

    property bool running: true

    implicitWidth: 16
    implicitHeight: 16
    name: "spinner"
    color: Theme.accent
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Working")

    Timer {
        interval: 1000 / 12
        repeat: true
        running: root.running && root.visible
        onTriggered: root.rotation = (root.rotation + 30) % 360
    }
}
