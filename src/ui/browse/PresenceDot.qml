import QtQuick
import Palvox.Ui

// One presence state as a small filled dot with a ring in the card colour, so it stands out
// where it overlaps an avatar.
Item {
    id: root

    // "idle", "ringing", "busy", "dnd" or "offline".
    required property string presence

    // The ring is centred on the dot's outline: half of it lies outside the 11-point circle.
    readonly property real diameter: 11
    readonly property real ring: 2

    readonly property color fill: {
        switch (presence) {
        case "idle": return Theme.green;
        case "ringing": return Theme.orange;
        case "busy": return Theme.red;
        case "dnd": return Theme.doNotDisturb;
        default: return Theme.alpha(Theme.muted, 0.6);
        }
    }
    readonly property string label: {
        switch (presence) {
        case "idle": return qsTr("Available");
        case "ringing": return qsTr("Ringing");
        case "busy": return qsTr("On a call");
        case "dnd": return qsTr("Do not disturb");
        default: return qsTr("Offline");
        }
    }

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Indicator
    Accessible.name: label

    Rectangle {
        objectName: "ring"
        anchors.centerIn: parent
        width: root.diameter + root.ring
        height: width
        radius: width / 2
        color: Theme.card
    }

    Rectangle {
        objectName: "fill"
        anchors.centerIn: parent
        width: root.diameter - root.ring
        height: width
        radius: width / 2
        color: root.fill
    }
}
