import QtQuick
import QtQuick.Dialogs

// Qt's own file dialog for a profile picture, where the desktop has no file chooser. A file of
// its own, made by url when first needed: importing Qt's dialogs loads their libraries, which
// the settings window does not need otherwise.
FileDialog {
    objectName: "qtFileDialog"
}
