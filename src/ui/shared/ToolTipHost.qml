import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// Shows Qt Quick Controls' shared tool tip for the item it fills (a ButtonBase makes one on its
// first hover): centred above it, after the pointer has rested 600 ms, gone once `shown` is
// not. It says the current text: one that changes while the tip waits out its delay or shows
// (a click that flips what the button does) is handed on to it. A popup takes its font from its
// window alone: inside an item that holds a `popupFont` (the main window's content) the tip is
// given that font while it shows here.
Item {
    id: host
    objectName: "toolTipHost"

    property bool shown
    property string text

    // The nearest `popupFont` around this item; null where none is given.
    property var fontScope: null
    // Shown once made.
    property bool made: false
    // The shared tip is ours: shown for this item, or waiting out its delay for it.
    readonly property bool owner: ToolTip.toolTip !== null && ToolTip.toolTip.parent === host

    anchors.fill: parent
    ToolTip.text: text
    ToolTip.delay: 600
    ToolTip.visible: made && shown

    Component.onCompleted: {
        for (let at = parent; at; at = at.parent) {
            if ("popupFont" in at) {
                fontScope = at;
                break;
            }
        }
        made = true;
    }

    // The attached tip hands on a new text only once the tip is visible, not while it waits.
    onTextChanged: {
        if (made && shown && owner)
            ToolTip.toolTip.text = text;
    }

    Binding {
        target: host.ToolTip.toolTip
        property: "font"
        value: host.fontScope ? host.fontScope.popupFont : Theme.body
        when: host.fontScope !== null && host.owner
    }
}
