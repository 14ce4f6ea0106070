import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// Shows Qt Quick Controls' shared tool tip for the item it fills (a ButtonBase makes one on its
// first hover): centred above it, after the pointer has rested 600 ms, gone once `shown` is
// not. A popup takes its font from its window alone: inside an item that holds a `popupFont`
// (the main window's content) the tip is given that font while it shows here.
Item {
    id: host
    objectName: "toolTipHost"

    property bool shown
    property string text

    // The nearest `popupFont` around this item; null where none is given.
    property var fontScope: null
    // Shown once made: the tip takes the text it has when it is shown.
    property bool made: false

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

    Binding {
        target: host.ToolTip.toolTip
        property: "font"
        value: host.fontScope ? host.fontScope.popupFont : Theme.body
        when: host.fontScope !== null && host.ToolTip.toolTip !== null
              && host.ToolTip.toolTip.parent === host
    }
}
