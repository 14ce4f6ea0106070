pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The bars of the call in progress, read again every second while shown. The placer gives the
// phone's figures and the live feed's level and answers refreshRequested with
// Phone.refreshLiveStatistics().
Item {
    id: root

    required property phoneLiveStatistics statistics
    // The live feed's level of the followed call (Live.currentCall.quality), when it has one.
    required property bool hasCallQuality
    required property int callQuality
    property real size: 13

    readonly property int level: CallStats.level(hasCallQuality, callQuality, statistics)

    signal refreshRequested()

    implicitWidth: bars.implicitWidth
    implicitHeight: bars.implicitHeight

    QualityBars {
        id: bars
        anchors.fill: parent
        size: root.size
        level: root.level
    }

    Timer {
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: root.visible
        onTriggered: root.refreshRequested()
    }
}
