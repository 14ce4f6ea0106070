import QtQuick
import QtQuick.Layouts
import Palvox.Ui
import Palvox.Ui.Account

// The profile section without a picture, with one, and while a new one uploads.
Rectangle {
    width: 420
    height: 420
    color: Theme.background

    // The user's picture on the server, read from a file by the pictures' source.
    readonly property var portrait: ({ url: Qt.resolvedUrl("../data/portrait.png") + "#now",
                                       version: "1" })

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 24

        ProfileSection {
            name: "Jordan Okafor"
            email: ""
            extensionNumber: ""
            hasPicture: false
            uploading: false
        }
        ProfileSection {
            name: "Jordan Okafor"
            email: "jordan@example.com"
            extensionNumber: "1001"
            hasPicture: true
            avatar: parent.parent.portrait
            uploading: false
        }
        ProfileSection {
            name: "Jordan Okafor"
            email: "jordan@example.com"
            extensionNumber: "1001"
            hasPicture: true
            avatar: parent.parent.portrait
            uploading: true
        }
    }
}
