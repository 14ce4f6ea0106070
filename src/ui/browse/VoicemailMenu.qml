import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A voicemail row's context menu: made by the list on the first right-click (VoicemailList), so
// the voicemail screen loads no Qt Quick Controls until then. It shows the state of the message
// it was opened for and tells which entry was chosen; the list acts on that message.
Menu {
    id: menu
    objectName: "menu"

    // The message's state when the menu opened; `playing` follows the player.
    property bool playing
    property bool unread
    property bool canCallBack

    signal playChosen()
    signal readChosen()
    signal callBackChosen()
    signal deleteChosen()

    // A popup takes no font from the items around it: the main window's give it themselves.
    font: Theme.body

    MenuChoice {
        objectName: "menuPlay"
        text: menu.playing ? qsTr("Pause") : qsTr("Play")
        onTriggered: menu.playChosen()
    }
    MenuChoice {
        objectName: "menuRead"
        text: menu.unread ? qsTr("Mark as read") : qsTr("Mark as unread")
        onTriggered: menu.readChosen()
    }
    MenuChoice {
        objectName: "menuCallBack"
        text: qsTr("Call back")
        enabled: menu.canCallBack
        onTriggered: menu.callBackChosen()
    }
    MenuSeparator {}
    MenuChoice {
        objectName: "menuDelete"
        text: qsTr("Delete…")
        onTriggered: menu.deleteChosen()
    }
}
