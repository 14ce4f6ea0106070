pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// How the call in progress sounds: the bars with a title and the worst leg's MOS, the loss,
// jitter, round-trip and packet figures, and a warning about the audio. The figures are the
// snapshot Phone publishes once a second while the call is connected.
Rectangle {
    id: root

    required property phoneLiveStatistics statistics
    // The live feed's level of the followed call (Live.currentCall.quality), when it has one.
    required property bool hasCallQuality
    required property int callQuality
    // The followed call's legs (Live.currentLegs).
    property var legs: []
    // Whether the output is the computer's own speaker: a bool, undefined while not known.
    property var builtInOutput: probe.builtIn

    readonly property int level: CallStats.level(hasCallQuality, callQuality, statistics)
    readonly property string warning: CallStats.warning(statistics, builtInOutput)

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 24
    radius: Theme.radiusCard
    color: Theme.alpha(Theme.fill, 0.6)
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Call statistics")

    OutputProbe {
        id: probe
    }

    // The output is asked about with each new snapshot, only while the warning depends on it.
    function probeOutput() {
        if (root.visible && CallStats.warningNeedsOutput(root.statistics))
            probe.refresh();
    }
    onStatisticsChanged: probeOutput()
    onVisibleChanged: probeOutput()
    Component.onCompleted: probeOutput()

    // Each figure and its row's title are read out as they are shown. (The level's title is
    // the bars' own accessible name.)
    component Label: Text {
        color: Theme.textSecondary
        font: Theme.footnote
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Figure: Text {
        color: Theme.textPrimary
        font: Theme.footnote
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(headerRow.implicitHeight, mos.implicitHeight)

            Row {
                id: headerRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                QualityBars {
                    anchors.verticalCenter: parent.verticalCenter
                    level: root.level
                }

                Text {
                    objectName: "title"
                    anchors.verticalCenter: parent.verticalCenter
                    text: CallStats.levelTitle(root.level)
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.weight: Font.DemiBold
                    font.pixelSize: Theme.fontSizeCaption
                }
            }

            Text {
                id: mos
                objectName: "mos"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: CallStats.worstMosText(root.legs)
                visible: text !== ""
                color: Theme.textSecondary
                font: Theme.footnote
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        GridLayout {
            objectName: "figures"
            visible: root.statistics.valid
            columns: 3
            columnSpacing: 14
            rowSpacing: 6

            Label { text: qsTr("Incoming") }
            Figure { objectName: "incomingLoss"; text: CallStats.incomingLoss(root.statistics) }
            Figure { objectName: "incomingJitter"; text: CallStats.incomingJitter(root.statistics) }

            Label { text: qsTr("Outgoing") }
            Figure { objectName: "outgoingLoss"; text: CallStats.outgoingLoss(root.statistics) }
            Figure { objectName: "outgoingJitter"; text: CallStats.outgoingJitter(root.statistics) }

            Label { text: qsTr("Round trip") }
            Figure {
                objectName: "roundTrip"
                Layout.columnSpan: 2
                text: CallStats.roundTrip(root.statistics)
            }

            Label { text: qsTr("Packets") }
            Figure {
                objectName: "packets"
                Layout.columnSpan: 2
                text: CallStats.packets(root.statistics)
            }
        }

        Row {
            objectName: "warning"
            visible: root.warning !== ""
            width: parent.width
            spacing: 6

            Icon {
                y: 1
                width: 13
                height: 13
                name: "warning"
                color: Theme.orange
            }

            Text {
                width: parent.width - 19
                text: root.warning
                wrapMode: Text.Wrap
                color: Theme.orange
                font: Theme.footnote
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
