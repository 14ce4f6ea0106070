import QtQuick
import Palvox.Ui
import Palvox.Ui.Account

// The cropper over a landscape photo, as it opens: centred at zoom 1.
Rectangle {
    id: scene
    width: 548
    height: 660
    color: Theme.background

    property bool ready: false

    PictureLoader {
        Component.onCompleted: load(Qt.resolvedUrl("../data/landscape.png"))
        onLoaded: image => {
            view.image = image;
            scene.ready = true;
        }
    }

    AvatarCropView {
        id: view
        anchors.fill: parent
        image: undefined
    }
}
