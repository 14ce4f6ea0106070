import QtQuick
import Palvox.Ui

// One finished call in the tray panel: its direction (its icon red when missed) and the name or number,
// called back as every list row is (the round button that spins while the call this row placed
// is starting, Return, a double-click or the context menu's "Call").
CallableRow {
    id: root

    required property string remote
    required property string displayName
    required property bool incoming
    required property bool answered
    property bool busy: false
    property bool canCall: true

    signal callBackRequested()

    readonly property bool missed: incoming && !answered

    callEnabled: canCall
    // While the panel cannot dial the button stays in its place, disabled.
    keepsCallButton: true
    calling: busy
    callButtonMargin: 0
    callLabel: qsTr("Call %1").arg(displayName)
    onCall: root.callBackRequested()

    Item {
        // Room the row keeps for the call button (CallableRow sets it).
        property real trailingReserve: 0

        implicitHeight: 32
        // The row that holds this one reads its name: no element of its own, or the row
        // would be heard twice.
        Accessible.ignored: true
        Accessible.name: root.missed ? qsTr("%1, missed call").arg(root.displayName)
                                     : root.incoming ? qsTr("%1, incoming call").arg(root.displayName)
                                                     : qsTr("%1, outgoing call").arg(root.displayName)

        Icon {
            id: direction
            objectName: "direction"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: root.missed ? "phone-missed" : root.incoming ? "phone-incoming" : "phone-outgoing"
            color: root.missed ? Theme.red : Theme.textSecondary
        }

        Text {
            objectName: "name"
            anchors.left: direction.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: parent.trailingReserve + 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.displayName
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font: Theme.callout
        }
    }
}
