pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// A connection's quality as three rising bars: all three green when good, two orange when
// fair, one red when poor.
Row {
    id: root

    // 0 good, 1 fair, 2 poor (the live feed's quality levels, in their order).
    property int level: 0
    property real barWidth: 3
    property real barHeight: 10

    readonly property int lit: 3 - Math.max(0, Math.min(2, root.level))
    readonly property color tint: [Theme.green, Theme.orange, Theme.red][3 - root.lit]

    spacing: 1.5
    Accessible.role: Accessible.Indicator
    Accessible.name: [qsTr("Good connection"), qsTr("Fair connection"),
                      qsTr("Poor connection")][3 - root.lit]

    Repeater {
        model: 3

        Rectangle {
            required property int index

            anchors.bottom: parent.bottom
            width: root.barWidth
            height: root.barHeight * (index + 1) / 3
            radius: 1
            color: index < root.lit ? root.tint : Theme.alpha(Theme.textSecondary, 0.3)
        }
    }
}
