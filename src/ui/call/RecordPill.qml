import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// Whether the phone system records the followed call, and the request to start or stop it:
// "Record" in red on a faint red capsule, or "Recording" in white on red. It shows only what
// the live feed reports; while a request runs it waits for it.
Button {
    id: root

    // Offered at all (Session.calls.offersRecording), and the live feed's recording flag.
    property bool offered: false
    property bool recording: false
    property bool busy: false
    readonly property string label: root.recording ? qsTr("Recording") : qsTr("Record")
    readonly property string toolTip: root.recording ? qsTr("Stop recording") : qsTr("Record this call")

    // The state to ask for: the opposite of what the feed reports now.
    signal recordingRequested(bool recording)

    visible: root.offered || root.recording
    enabled: !root.busy
    hoverEnabled: true
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    Accessible.name: root.recording ? qsTr("Recording, stop") : qsTr("Record this call")
    onClicked: root.recordingRequested(!root.recording)
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onEnterPressed: root.clicked()

    HoverToolTip {
        text: root.toolTip
    }

    contentItem: Row {
        spacing: 5

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: root.recording ? Theme.onTint : Theme.red
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            color: root.recording ? Theme.onTint : Theme.red
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 10
        }
    }

    background: Rectangle {
        objectName: "capsule"
        radius: height / 2
        color: root.recording ? Theme.red : Theme.alpha(Theme.red, root.hovered ? 0.2 : 0.12)
        opacity: root.enabled ? 1 : 0.6
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.textPrimary
        Behavior on color {
            ColorAnimation {
                duration: 250
            }
        }
    }
}
