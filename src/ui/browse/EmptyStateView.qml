import QtQuick
import QtQuick.Layouts
import Palvox.Ui

// The empty state of a screen: an icon, a title and a line that says why nothing is shown.
Item {
    id: root

    required property string title
    required property string icon
    property string description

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
            name: root.icon
            color: Theme.muted
            Accessible.ignored: true
        }

        Text {
            objectName: "title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            color: Theme.textPrimary
            font: Theme.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "description"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font: Theme.body
            visible: text !== ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
