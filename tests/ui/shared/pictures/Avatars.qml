import QtQuick
import Palvox.Ui

// Avatar tiles at every size the views use, as initials and as pictures.
Rectangle {
    id: scene
    width: 400
    height: 200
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

    Column {
        anchors.centerIn: parent
        spacing: 16

        Row {
            spacing: 12
            Avatar { size: 28; name: "Sales Desk" }
            Avatar { size: 32; name: "north-east team" }
            Avatar { size: 40; name: "Dr. Ada Lovelace" }
            Avatar { size: 56; name: "Straße" }
            Avatar { size: 64; name: "+49 30 1234567" }
        }

        Row {
            spacing: 12
            Avatar { size: 28; name: "A"; image: scene.portrait }
            Avatar { size: 32; name: "A"; image: scene.portrait }
            Avatar { size: 40; name: "A"; image: scene.portrait }
            Avatar { size: 56; name: "A"; image: scene.portrait }
            Avatar { size: 64; name: "A"; image: scene.portrait }
        }
    }
}
