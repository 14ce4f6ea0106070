import QtQuick
import Palvox.Ui

// Stands in for a screen that is not built yet: its icon and title, centred.
Rectangle {
    id: root

    required property string title
    required property string iconName

    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        spacing: 10

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            name: root.iconName
            color: Theme.muted
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            color: Theme.textSecondary
            font: Theme.headline
        }
    }
}
