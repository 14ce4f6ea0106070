import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// A small borderless icon button of the call window's corners (the form switch, close,
// minimise); `text` is its tooltip and spoken name.
AbstractButton {
    id: root

    property string iconName

    implicitWidth: 24
    implicitHeight: 24
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text

    // Above the button where the window has room for it, else beside it: a window too low for
    // a tooltip above or below (the mini bar) would push it over the button, and a tooltip
    // takes the clicks on what it covers.
    ToolTip {
        id: tip
        objectName: "toolTip"
        visible: root.hovered && root.text !== ""
        delay: 600
        text: root.text
        onAboutToShow: {
            const at = root.mapToItem(null, 0, 0);
            if (at.y >= implicitHeight + 3) {
                x = (root.width - implicitWidth) / 2;
                y = -implicitHeight - 3;
            } else {
                const window = root.Window.window;
                const roomRight = window !== null
                                  && at.x + root.width + 3 + implicitWidth <= window.width;
                x = roomRight ? root.width + 3 : -implicitWidth - 3;
                y = (root.height - implicitHeight) / 2;
            }
        }
    }

    background: Rectangle {
        radius: 6
        color: root.hovered ? Theme.fill : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 14
            height: 14
            name: root.iconName
            color: Theme.textSecondary
        }
    }
}
