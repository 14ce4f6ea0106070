import QtQuick
import Palvox.Ui

// A line of its own under a row: a failure's text in red, word for word.
Text {
    width: parent ? parent.width : implicitWidth
    leftPadding: 16 + 24 + 10
    rightPadding: 16
    topPadding: 4
    bottomPadding: 8
    wrapMode: Text.Wrap
    font: Theme.footnote
    color: Theme.red
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
