import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The round call button of a callable row. `busy` is set by the screen while the call this row
// started is being set up, so the spinner never stays on a row whose press placed no call.
AbstractButton {
    id: root

    property bool busy: false

    implicitWidth: 28
    implicitHeight: 28
    opacity: enabled ? 1 : 0.4
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.name: qsTr("Call")
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: qsTr("Call")

    background: Rectangle {
        radius: width / 2
        color: root.hovered || root.visualFocus ? Theme.green : Theme.alpha(Theme.green, 0.12)
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.accent
    }

    contentItem: Item {
        Icon {
            objectName: "phoneIcon"
            anchors.centerIn: parent
            width: 13
            height: 13
            visible: !root.busy
            name: "phone"
            color: root.hovered || root.visualFocus ? "white" : Theme.green
        }

        Spinner {
            objectName: "spinner"
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: root.busy
            running: root.busy
            color: root.hovered || root.visualFocus ? "white" : Theme.green
        }
    }
}
