import QtQuick
import QtQuick.Controls.Basic

// The sheet in which a picked profile picture is cropped, over the settings window. The
// profile section makes it from this file when a picture is first picked, so Qt Quick Controls
// load with it, not with the section.
Popup {
    id: cropSheet
    objectName: "cropSheet"

    // The picture to crop, given before each open().
    property var image

    // "Use": the square JPEG to upload.
    signal done(var jpeg)

    anchors.centerIn: cropSheet.parent
    width: Math.min(520, (cropSheet.parent ? cropSheet.parent.width : 560) - 40)
    height: Math.min(560, (cropSheet.parent ? cropSheet.parent.height : 600) - 40)
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // The cropper starts afresh each time. Loaded by file: Qt 6.4's Loader cannot make a
    // component of this (bound) file.
    onOpened: cropView.setSource(Qt.resolvedUrl("AvatarCropView.qml"),
                                 { image: cropSheet.image, focus: true })
    onClosed: cropView.source = ""

    Loader {
        id: cropView
        anchors.fill: parent
        focus: true
    }
    Connections {
        target: cropView.item
        ignoreUnknownSignals: true
        function onDone(jpeg) {
            cropSheet.done(jpeg);
        }
        function onClosed() {
            cropSheet.close();
        }
    }
}
