import QtQuick
import Palvox.Ui

// An extension number in an accent-tinted capsule.
Rectangle {
    id: root

    required property string text

    // An empty number takes no room.
    implicitWidth: text !== "" ? label.implicitWidth + 20 : 0
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: Theme.alpha(Theme.accent, 0.10)
    Accessible.role: Accessible.StaticText
    // The words looked up once, not for each number a reused row is given.
    readonly property string namePattern: qsTr("Extension %1")
    Accessible.name: namePattern.arg(root.text)

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        color: Theme.accent
        font.family: Theme.fontFamily
        font.weight: Font.Medium
        font.pixelSize: Theme.fontSizeCaption
    }
}
