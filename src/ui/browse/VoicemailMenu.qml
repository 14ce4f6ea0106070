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
    // "Call back" is there only when there is a caller to call, as the row's call-back button
    // is: a disabled item would still read as one to choose to a screen reader.
    Instantiator {
        model: 1
        active: menu.canCallBack
        delegate: MenuChoice {
            objectName: "menuCallBack"
            text: qsTr("Call back")
        }
        onObjectAdded: (index, item) => {
            const choice = item as MenuChoice;
            choice.triggered.connect(menu.callBackChosen);
            menu.insertItem(2, choice);
            // Inserted into a menu already made, it lands on the menu's list itself, after the
            // other items, where a screen reader reads it last: it joins them, and the items
            // that follow it are put back behind it.
            const siblings = menu.itemAt(0).parent;
            if (choice.parent === siblings)
                return;
            choice.parent = siblings;
            for (let i = 3; i < menu.count; ++i) {
                const after = menu.itemAt(i);
                after.parent = menu.contentItem;
                after.parent = siblings;
            }
        }
        // Taken out, not removed: the instantiator destroys what it made.
        onObjectRemoved: (index, item) => {
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i) === item) {
                    menu.takeItem(i);
                    return;
                }
            }
        }
    }
    MenuSeparator {}
    MenuChoice {
        objectName: "menuDelete"
        text: qsTr("Delete…")
        onTriggered: menu.deleteChosen()
    }
}
