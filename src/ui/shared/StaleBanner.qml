import QtQuick
import Palvox.Ui

// A slim banner over a list that shows saved data after a failed refresh; a click retries.
Item {
    id: root

    signal retry()

    implicitHeight: button.implicitHeight + 4
    implicitWidth: button.implicitWidth + 32

    ButtonBase {
        id: button
        objectName: "banner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        y: 4
        implicitHeight: label.implicitHeight + 16
        focusOnPress: true
        text: qsTr("Offline. Showing saved data, click to retry")
        onClicked: root.retry()
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: button.hovered ? Theme.fill : Theme.alpha(Theme.fill, 0.75)
            border.width: button.visualFocus ? 2 : 1
            border.color: button.visualFocus ? Theme.accent : Theme.separator
        }

        // The label centres itself in the capsule.
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                name: "offline"
                color: Theme.textSecondary
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: Theme.footnote
                color: Theme.textSecondary
            }
        }
    }
}
