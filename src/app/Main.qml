import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    id: mainWindow
    objectName: "main"
    title: "palvox KQ"
    width: 920
    height: 640
    visible: true
}
