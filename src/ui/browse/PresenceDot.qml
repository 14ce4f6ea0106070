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

    // The fill with the ring as its border: one rectangle per row of a long list, not two. A
    // see-through fill is laid over the card colour, as over a ring drawn beneath it.
    Rectangle {
        objectName: "dot"
        anchors.centerIn: parent
        width: root.diameter + root.ring
        height: width
        radius: width / 2
        color: Qt.tint(Theme.card, root.fill)
        border.width: root.ring
        border.color: Theme.card
    }
}
