import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Palvox.Ui

// Shows Qt Quick Controls' shared tool tip for the item it fills (a ButtonBase makes one on its
// first hover): centred above it, after the pointer has rested 600 ms, gone once `shown` is
// not. It says the current text: one that changes while the tip waits out its delay or shows
// (a state that turns under the pointer) is handed on to it. A popup takes its font from its
// window alone: inside an item that holds a `popupFont` (the main window's content) the tip is
// given that font while it shows here. The window going inactive (another window opened over
// it) puts the tip away until `shown` has turned off and on again: the pointer left and came.
Item {
    id: host
    objectName: "toolTipHost"

    property bool shown
    property string text

    // The nearest `popupFont` around this item; null where none is given.
    property var fontScope: null
    // Shown once made.
    property bool made: false
    // Put away by the window going inactive while shown.
    property bool putAway: false
    // The shared tip is ours: shown for this item, or waiting out its delay for it.
    readonly property bool owner: ToolTip.toolTip !== null && ToolTip.toolTip.parent === host

    anchors.fill: parent
    ToolTip.text: text
    ToolTip.delay: 600
    ToolTip.visible: made && shown && !putAway

    onShownChanged: {
        if (!shown)
            putAway = false;
    }
    Window.onActiveChanged: {
        if (!Window.active && shown)
            putAway = true;
    }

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
