import QtQuick
import QtQuick.Layouts
import Palvox.Ui

// The empty state of a list whose load failed and that has nothing saved to show.
Item {
    id: root

    // The failure, shown as it stands.
    property string message

    // Pressed "Try again"; the screen reloads. Every press asks again.
    signal retry()

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 360)
        spacing: Theme.spacing

        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            Layout.bottomMargin: 4
            name: "offline"
            color: Theme.muted
            Accessible.ignored: true
        }

        Text {
            objectName: "title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Could not load")
            color: Theme.textPrimary
            font: Theme.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "message"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font: Theme.body
            visible: text !== ""
        }

        SoftButton {
            objectName: "tryAgain"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: qsTr("Try again")
            onClicked: root.retry()
        }
    }
}
