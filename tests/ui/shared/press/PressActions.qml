import QtQuick
import Palvox.Ui
import Palvox.Ui.Account
import Palvox.Ui.App
import Palvox.Ui.Call

// One of each of the app's own buttons, for the accessibility Press action.
Column {
    width: 300

    IconButton {
        objectName: "iconButton"
        iconName: "phone"
        text: "Call"
    }
    IconButton {
        objectName: "captionedIconButton"
        iconName: "pause"
        caption: "Hold"
        text: "Hold"
    }
    SoftButton {
        objectName: "softButton"
        text: "Reload"
    }
    StripButton {
        objectName: "stripButton"
        iconName: "swap"
        text: "Swap"
    }
    SheetRow {
        objectName: "sheetRow"
        title: "Ben Okafor"
    }
    MenuRow {
        objectName: "menuRow"
        title: "Quit palvox KQ"
        shortcut: "Ctrl+Q"
    }
    SidebarRow {
        objectName: "sidebarRow"
        title: "Recents"
        iconName: "recents"
    }
    StepButton {
        objectName: "stepButton"
        iconName: "add"
        text: "More"
    }
    HoldButton {
        objectName: "holdButton"
        width: 40
        height: 40
        text: "5"
    }
    ToggleSwitch {
        objectName: "toggleSwitch"
        Accessible.name: "Do not disturb"
    }
}
