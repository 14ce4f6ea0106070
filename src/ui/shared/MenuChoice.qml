import QtQuick
import QtQuick.Controls.Basic

// An item of the app's menus. Qt Quick Controls 6.4 give a menu item an accessibility Press
// that does nothing; here it does what a click does: the item is triggered and its menu closes.
MenuItem {
    id: root

    Accessible.onPressAction: {
        if (root.enabled)
            root.triggered();
    }
}
