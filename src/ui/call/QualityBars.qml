pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// Signal bars for one quality level: three lit and green for good, two orange for fair, one red
// for poor; nothing while the level is unknown.
Item {
    id: root

    property int level: CallStats.Unknown
    // The height of the tallest bar.
    property real size: 13
    // The level's help shows as a tool tip; off where what holds the bars has its own.
    property bool explains: true

    readonly property color tint: level === CallStats.Good ? Theme.green
                                 : level === CallStats.Fair ? Theme.orange : Theme.red
    readonly property int lit: level === CallStats.Good ? 3 : level === CallStats.Fair ? 2 : 1

    implicitWidth: size
    implicitHeight: size
    visible: level !== CallStats.Unknown
    Accessible.role: Accessible.Indicator
    Accessible.name: CallStats.levelTitle(level)

    HoverToolTip {
        visible: root.explains
        text: CallStats.levelHelp(root.level)
    }

    Row {
        id: bars
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: root.size / 8

        Repeater {
            model: 3

            Rectangle {
                required property int index

                // Bottom-aligned by position, not by anchoring to the parent: a bar of a tile
                // leaving the roster loses its parent before it goes.
                y: bars.height - height
                width: root.size / 4
                height: root.size * (index + 1) / 3
                radius: width / 3
                color: index < root.lit ? root.tint : Theme.alpha(Theme.muted, 0.35)
            }
        }
    }
}
