pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Palvox.Ui
import Palvox.Ui.Account

// The settings' first section: who is signed in, their extension, and their profile picture,
// changed by picking an image file, cropping it and uploading the square, or removed. The
// section is plain Qt Quick; the crop sheet (a Qt Quick Controls popup) is read from its file
// when a picture is first picked.
ColumnLayout {
    id: root

    required property string name
    // Empty when the user has none.
    required property string email
    required property string extensionNumber
    // The user has a picture on the server; its reference (url and version), undefined: none.
    required property bool hasPicture
    property var avatar
    // A picture upload runs.
    required property bool uploading

    // The square JPEG to upload; "Remove picture"; a picked file that could not be used.
    signal upload(var jpeg)
    signal removePicture
    signal pictureFailed(string text)

    // Opens the desktop's file chooser for an image, or Qt's own dialog where there is none.
    function pickPicture() {
        picker.choose(root.Window.window, qsTr("Choose a picture"));
    }

    function openQtDialog() {
        // Compiling the dialog's file loads Qt's dialogs, whose own files the picker then tries.
        const component = Qt.createComponent("PictureFileDialog.qml");
        if (component.status !== Component.Ready || !picker.qtDialogLoads()) {
            root.pictureFailed(qsTr("The file chooser could not be opened."));
            return;
        }
        if (!root.qtDialog) {
            const dialog = component.createObject(root, {
                title: qsTr("Choose a picture"),
                nameFilters: picker.nameFilters,
                currentFolder: picker.startFolder
            });
            dialog.accepted.connect(() => loader.load(dialog.selectedFile));
            root.qtDialog = dialog;
        }
        root.qtDialog.open();
    }

    // Qt's file dialog (PictureFileDialog), made the first time it is needed.
    property QtObject qtDialog: null

    // The crop sheet (CropSheet), made the first time a picture is picked.
    property QtObject cropSheet: null

    // Opens the crop sheet on a picked picture.
    function crop(image) {
        if (!root.cropSheet) {
            const component = Qt.createComponent("CropSheet.qml");
            if (component.status !== Component.Ready) {
                console.warn(component.errorString());
                root.pictureFailed(qsTr("This picture could not be opened."));
                return;
            }
            // Over the whole window, not within the section.
            const sheet = component.createObject(root);
            sheet.parent = Qt.binding(() => root.Window.contentItem);
            sheet.done.connect(jpeg => root.upload(jpeg));
            root.cropSheet = sheet;
        }
        root.cropSheet.image = image;
        root.cropSheet.open();
    }

    spacing: Theme.spacingWide

    PictureLoader {
        id: loader
        onLoaded: image => root.crop(image)
        onFailed: root.pictureFailed(qsTr("This picture could not be opened."))
    }

    PicturePicker {
        id: picker
        onChosen: file => loader.load(file)
        onUnavailable: root.openQtDialog()
    }

    RowLayout {
        spacing: 14

        ButtonBase {
            id: pictureButton
            objectName: "changePicture"
            implicitWidth: 56
            implicitHeight: 56
            focusOnPress: true
            Accessible.name: qsTr("Change picture")
            onClicked: root.pickPicture()
            Keys.onReturnPressed: root.pickPicture()
            Keys.onEnterPressed: root.pickPicture()

            // The focus ring, a little outside the picture.
            Rectangle {
                radius: Theme.radiusLarge
                color: "transparent"
                border.width: pictureButton.visualFocus ? Theme.focusRing : 0
                border.color: Theme.accent
                anchors.margins: -3
                anchors.fill: parent
            }

            Item {
                anchors.fill: parent

                Avatar {
                    anchors.fill: parent
                    name: root.name
                    remote: root.avatar
                    size: 56
                }
                Rectangle {
                    objectName: "badge"
                    readonly property string iconName: root.uploading ? "upload" : "camera"
                    width: 22
                    height: 22
                    radius: 11
                    color: Theme.accent
                    border.width: 2
                    border.color: Theme.card
                    x: parent.width - width + 6
                    y: parent.height - height + 6

                    Icon {
                        anchors.centerIn: parent
                        width: 13
                        height: 13
                        name: parent.iconName
                        color: Theme.onTint
                    }
                }
            }
        }

        ColumnLayout {
            spacing: 2
            Text {
                objectName: "name"
                text: root.name
                font: Theme.headline
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "email"
                visible: root.email !== ""
                text: root.email
                font: Theme.footnote
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    RowLayout {
        objectName: "extensionRow"
        visible: root.extensionNumber !== ""
        spacing: Theme.spacing
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Extension %1").arg(root.extensionNumber)

        Icon {
            width: 16
            height: 16
            name: "extension"
            color: Theme.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Extension")
            font: Theme.body
            color: Theme.textPrimary
        }
        Text {
            text: root.extensionNumber
            font: Theme.body
            color: Theme.textSecondary
        }
    }

    ButtonBase {
        id: removeButton
        objectName: "removePicture"
        visible: root.hasPicture
        text: qsTr("Remove picture")
        focusOnPress: true
        // The label 8 from either side and 6 from the top and the bottom, on no background.
        implicitWidth: removeLabel.implicitWidth + 16
        implicitHeight: removeLabel.implicitHeight + 12
        onClicked: root.removePicture()
        Keys.onReturnPressed: root.removePicture()

        Text {
            id: removeLabel
            x: 8
            y: 6
            text: removeButton.text
            font: Theme.body
            color: Theme.red
        }
    }
}
