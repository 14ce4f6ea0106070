import QtQuick
import QtQuick.Layouts
import Palvox.Ui
import Palvox.Ui.Account

// The profile section without a picture, with one, and while a new one uploads.
Rectangle {
    width: 420
    height: 420
    color: Theme.background

    property var portrait

    Component.onCompleted: {
        // qmllint disable unqualified
        const request = new XMLHttpRequest();
        // qmllint enable unqualified
        request.open("GET", Qt.resolvedUrl("../data/portrait.png"), false);
        request.responseType = "arraybuffer";
        request.send();
        portrait = request.response;
    }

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
            pictureBytes: parent.parent.portrait
            uploading: false
        }
        ProfileSection {
            name: "Jordan Okafor"
            email: "jordan@example.com"
            extensionNumber: "1001"
            hasPicture: true
            pictureBytes: parent.parent.portrait
            uploading: true
        }
    }
}
