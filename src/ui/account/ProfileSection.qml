pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Palvox.Ui
import Palvox.Ui.Account

// The settings' first section: who is signed in, their extension, and their profile picture,
// changed by picking an image file, cropping it and uploading the square, or removed.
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

    spacing: Theme.spacingWide

    PictureLoader {
        id: loader
        onLoaded: image => {
            cropSheet.image = image;
            cropSheet.open();
        }
        onFailed: root.pictureFailed(qsTr("This picture could not be opened."))
    }

    PicturePicker {
        id: picker
        onChosen: file => loader.load(file)
        onUnavailable: root.openQtDialog()
    }

    Popup {
        id: cropSheet
        objectName: "cropSheet"
        property var image
        parent: root.Window.contentItem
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
                root.upload(jpeg);
            }
            function onClosed() {
                cropSheet.close();
            }
        }
    }

    RowLayout {
        spacing: 14

        AbstractButton {
            id: pictureButton
            objectName: "changePicture"
            implicitWidth: 56
            implicitHeight: 56
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Change picture")
            focusPolicy: Qt.StrongFocus
            onClicked: root.pickPicture()
            Keys.onReturnPressed: root.pickPicture()
            Accessible.onPressAction: pictureButton.clicked()
            Keys.onEnterPressed: root.pickPicture()

            contentItem: Item {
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
            background: Rectangle {
                radius: Theme.radiusLarge
                color: "transparent"
                border.width: pictureButton.visualFocus ? Theme.focusRing : 0
                border.color: Theme.accent
                anchors.margins: -3
                anchors.fill: parent
            }
        }

        ColumnLayout {
            spacing: 2
            Text {
                objectName: "name"
                text: root.name
                font: Theme.headline
                color: Theme.textPrimary
            }
            Text {
                objectName: "email"
                visible: root.email !== ""
                text: root.email
                font: Theme.footnote
                color: Theme.textSecondary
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

    Button {
        id: removeButton
        objectName: "removePicture"
        visible: root.hasPicture
        text: qsTr("Remove picture")
        flat: true
        font: Theme.body
        Accessible.name: text
        onClicked: root.removePicture()
        Keys.onReturnPressed: root.removePicture()
        Accessible.onPressAction: removeButton.clicked()
        contentItem: Text {
            text: removeButton.text
            font: removeButton.font
            color: Theme.red
        }
        background: Item {}
    }
}
