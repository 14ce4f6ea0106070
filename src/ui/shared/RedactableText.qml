import QtQuick
import Palvox.Ui

// One line of text that can stand as a neutral bar of about its length while data loads.
Text {
    id: root

    property bool redacted: false

    maximumLineCount: 1
    elide: Text.ElideRight
    textFormat: Text.PlainText

    Rectangle {
        visible: root.redacted
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(root.implicitWidth, root.width > 0 ? root.width : root.implicitWidth)
        height: Math.round(root.font.pixelSize * 0.8)
        radius: 3
        color: Theme.separator
    }
}
