import QtQuick
import Palvox.Ui

// One presence state as a small filled dot with a ring in the card colour, so it stands out
// where it overlaps an avatar. One rectangle per row of a long list: the fill with the ring as
// its border, the ring centred on the dot's 11-point outline (half of it lies outside). A
// see-through fill is laid over the card colour, as over a ring drawn beneath it.
Rectangle {
    id: root

    // "idle", "ringing", "busy", "dnd" or "offline".
    required property string presence
    // Drawn by the picture under it (Avatar.badge): the dot is then only its place and its
    // name, and draws nothing itself.
    property bool carried: false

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
    // The colour the dot shows: its fill laid over the card.
    readonly property color shade: Qt.tint(Theme.card, fill)
    readonly property string label: {
        switch (presence) {
        case "idle": return qsTr("Available");
        case "ringing": return qsTr("Ringing");
        case "busy": return qsTr("On a call");
        case "dnd": return qsTr("Do not disturb");
        default: return qsTr("Offline");
        }
    }

    implicitWidth: diameter + ring
    implicitHeight: implicitWidth
    radius: width / 2
    color: carried ? "transparent" : shade
    border.width: carried ? 0 : ring
    border.color: Theme.card
    Accessible.role: Accessible.Indicator
    Accessible.name: label
}
