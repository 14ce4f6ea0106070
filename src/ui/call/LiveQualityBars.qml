pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The bars of the call in progress. The placer gives the phone's figures (Phone publishes them
// once a second while the call is connected) and the live feed's level.
Item {
    id: root

    required property phoneLiveStatistics statistics
    // The live feed's level of the followed call (Live.currentCall.quality), when it has one.
    required property bool hasCallQuality
    required property int callQuality
    property real size: 13

    readonly property int level: CallStats.level(hasCallQuality, callQuality, statistics)

    implicitWidth: bars.implicitWidth
    implicitHeight: bars.implicitHeight

    QualityBars {
        id: bars
        anchors.fill: parent
        size: root.size
        level: root.level
    }
}
