import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The statistics views: the panel while measuring, with figures and a warning, with the
// server's level and a MOS; the toggle off and on; the bars of each level.
Rectangle {
    id: scene
    width: 760
    height: 330
    color: Theme.card

    property phoneLiveStatistics measuring
    property phoneLiveStatistics figures
    property phoneLiveStatistics complete

    Component.onCompleted: {
        measuring.valid = true;
        measuring.packetsReceived = 20;
        measuring.jitterMs = 3;
        figures.valid = true;
        figures.packetsReceived = 195;
        figures.packetsLost = 5;
        figures.jitterMs = 12.4;
        figures.packetsIn = 1520;
        figures.packetsOut = 1498;
        figures.hasAudioError = true;
        figures.audioError = "no voice processing: the echo canceller could not start";
        complete.valid = true;
        complete.packetsReceived = 5000;
        complete.packetsLost = 2;
        complete.jitterMs = 4;
        complete.hasFarEndLoss = true;
        complete.farEndLoss = 0.001;
        complete.hasFarEndJitter = true;
        complete.farEndJitterMs = 6.2;
        complete.hasRoundTrip = true;
        complete.roundTripMs = 84.6;
        complete.packetsIn = 5000;
        complete.packetsOut = 4990;
    }

    Column {
        x: 16
        y: 16
        spacing: 12

        CallStatsPanel {
            width: 300
            statistics: scene.measuring
            hasCallQuality: false
            callQuality: CallStats.Unknown
            builtInOutput: false
        }

        CallStatsPanel {
            width: 300
            statistics: scene.figures
            hasCallQuality: false
            callQuality: CallStats.Unknown
            builtInOutput: true
        }
    }

    Column {
        x: 340
        y: 16
        spacing: 12

        CallStatsPanel {
            width: 300
            statistics: scene.complete
            hasCallQuality: true
            callQuality: CallStats.Good
            legs: []
            builtInOutput: false
        }

        Row {
            spacing: 12

            StatsToggle {
                statistics: scene.measuring
                hasCallQuality: false
                callQuality: CallStats.Unknown
            }

            StatsToggle {
                shown: true
                statistics: scene.complete
                hasCallQuality: false
                callQuality: CallStats.Unknown
            }

            QualityBars { level: CallStats.Good }
            QualityBars { level: CallStats.Fair }
            QualityBars { level: CallStats.Poor }
            QualityBars { level: CallStats.Good; size: 20 }
            QualityBars { level: CallStats.Poor; size: 20 }
        }
    }
}
