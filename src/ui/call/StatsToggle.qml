pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The capsule that shows the call's bars and opens or closes the statistics panel. A click
// flips `shown`; the call window keeps it in its "call.showStats" setting.
AbstractButton {
    id: root

    property bool shown: false
    required property phoneLiveStatistics statistics
    required property bool hasCallQuality
    required property int callQuality

    readonly property int level: CallStats.level(hasCallQuality, callQuality, statistics)
    readonly property string label: shown ? qsTr("Hide call statistics")
                                          : qsTr("Show call statistics")

    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: label
    onClicked: shown = !shown

    HoverToolTip {
        objectName: "toolTip"
        text: root.label
    }

    background: Rectangle {
        radius: height / 2
        color: root.shown ? Theme.alpha(Theme.accent, 0.15) : "transparent"
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }

    contentItem: Item {
        implicitWidth: 16
        implicitHeight: 16

        QualityBars {
            objectName: "bars"
            anchors.centerIn: parent
            size: 13
            level: root.level
            explains: false
        }

        Icon {
            objectName: "chartIcon"
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: root.level === CallStats.Unknown
            name: "statistics"
            color: Theme.textSecondary
        }
    }
}
