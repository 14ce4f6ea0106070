import QtQuick
import Palvox.Ui

// One finished call in the tray panel: its direction (red when missed), the name or number, and
// a call-back button that spins while the call this row placed is starting.
Item {
    id: root

    required property string remote
    required property string displayName
    required property bool incoming
    required property bool answered
    property bool busy: false
    property bool canCall: true

    signal callBackRequested()

    readonly property bool missed: incoming && !answered

    implicitHeight: 32
    Accessible.role: Accessible.ListItem
    Accessible.name: missed ? qsTr("%1, missed call").arg(displayName)
                            : incoming ? qsTr("%1, incoming call").arg(displayName)
                                       : qsTr("%1, outgoing call").arg(displayName)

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
        anchors.left: direction.right
        anchors.leftMargin: 8
        anchors.right: callButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.displayName
        elide: Text.ElideRight
        maximumLineCount: 1
        color: root.missed ? Theme.red : Theme.textPrimary
        font: Theme.callout
    }

    RowCallButton {
        id: callButton
        objectName: "callBack"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        busy: root.busy
        enabled: root.canCall
        opacity: enabled ? 1.0 : 0.4
        Accessible.name: qsTr("Call %1").arg(root.displayName)
        onClicked: root.callBackRequested()
    }
}
