import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The top of a pushed settings page: back to the form, the page's title, and room for the
// page's own action on the right.
Item {
    id: root

    required property string title
    // The page's action, declared in place.
    property Item action

    signal back()

    implicitHeight: 46
    width: parent ? parent.width : implicitWidth

    onActionChanged: {
        if (action)
            action.parent = actionSlot;
    }

    AbstractButton {
        id: backButton
        objectName: "back"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: backRow.implicitWidth + 12
        implicitHeight: 30
        Accessible.name: qsTr("Back to Settings")
        onClicked: root.back()
        Keys.onReturnPressed: root.back()
        Accessible.onPressAction: backButton.clicked()

        background: Rectangle {
            radius: Theme.radiusSmall
            color: backButton.down ? Theme.alpha(Theme.muted, 0.14) : "transparent"
            border.width: backButton.visualFocus ? Theme.focusRing : 0
            border.color: Theme.accent
        }

        Row {
            id: backRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            leftPadding: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "back"
                color: Theme.accent
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Settings")
                font: Theme.body
                color: Theme.accent
            }
        }
    }

    Text {
        anchors.centerIn: parent
        text: root.title
        font: Theme.headline
        color: Theme.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Item {
        id: actionSlot
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: root.action ? root.action.implicitWidth : 0
        height: root.action ? root.action.implicitHeight : 0
    }
}
