import QtQuick
import Palvox.Ui

// The frame of a Qt Quick Controls text field in the app's colours, as its `background`: the
// fill of the app's own fields and a ring while it has the focus. The basic style's frame stays
// white in the dark look, where the field's light text would not show on it.
Rectangle {
    // The field has the focus.
    property bool focused

    radius: Theme.radiusSmall
    color: Theme.fill
    border.width: focused ? 2 : 1
    border.color: focused ? Theme.accent : Theme.separator
}
