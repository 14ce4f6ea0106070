import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A callable row's context menu, "Call": made by the row on its first right-click (CallableRow),
// so a list's rows carry no menu, and the signed-in window no Qt Quick Controls, until then.
Menu {
    id: menu
    objectName: "contextMenu"

    signal callChosen()

    MenuChoice {
        text: qsTr("Call")
        onTriggered: menu.callChosen()
    }
}
