pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// One line of text that can stand as a neutral bar of about its length while data loads.
Text {
    id: root

    property bool redacted: false

    maximumLineCount: 1
    elide: Text.ElideRight
    textFormat: Text.PlainText

    // The bar, made the first time the text stands redacted: the texts of a long list, which
    // never do, carry no hidden bar whose size follows every text a reused row is given.
    property Item bar: null

    function makeBar() {
        if (redacted && !bar)
            bar = barComponent.createObject(root);
    }
    onRedactedChanged: makeBar()
    Component.onCompleted: makeBar()

    Component {
        id: barComponent

        Rectangle {
            visible: root.redacted
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(root.implicitWidth, root.width > 0 ? root.width : root.implicitWidth)
            height: Math.round(root.font.pixelSize * 0.8)
            radius: 3
            color: Theme.separator
        }
    }
}
