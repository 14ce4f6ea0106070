import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A small menu in the app's palette: the conference options and a participant's actions.
Menu {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 4
    rightPadding: 4

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.radius
        color: Theme.card
        border.width: 1
        border.color: Theme.separator
    }
}
