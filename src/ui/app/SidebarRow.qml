import QtQuick
import Palvox.Ui

// One section of the main window's sidebar: icon, title and, when the count is above 0, a badge.
// Screen readers hear a page tab, never a push button. The sidebar says which row is selected;
// the row itself never toggles, nor is it a Tab stop: the list is, and gives the focus to the
// selected row, which Space, Return and Enter press.
ButtonBase {
    id: root

    required property string title
    required property string iconName
    property int badge: 0
    property bool selected: false
    // The list has the keyboard and this is its row.
    property bool focusRing: false

    implicitHeight: 32
    activeFocusOnTab: false
    text: title
    Accessible.role: Accessible.PageTab
    Accessible.name: badge > 0 ? qsTr("%1, %2 new").arg(title).arg(badge) : title
    Accessible.selected: selected
    Keys.onReturnPressed: root.click()
    Keys.onEnterPressed: root.click()

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: root.selected ? Theme.alpha(Theme.accent, 0.14)
                             : root.hovered ? Theme.alpha(Theme.muted, 0.12) : "transparent"
        border.width: root.focusRing ? Theme.focusRing : 0
        border.color: Theme.alpha(Theme.accent, 0.6)
    }

    Icon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        name: root.iconName
        color: root.selected ? Theme.accent : Theme.textSecondary
    }

    Text {
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: badgePill.visible ? badgePill.left : parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        elide: Text.ElideRight
        color: root.selected ? Theme.accent : Theme.textPrimary
        font.family: Theme.fontFamily
        font.weight: root.selected ? Font.DemiBold : Font.Medium
        font.pixelSize: Theme.fontSizeBody
    }

    Rectangle {
        id: badgePill
        objectName: "badge"
        visible: root.badge > 0
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(height, badgeText.implicitWidth + 12)
        height: 18
        radius: 9
        color: root.selected ? Theme.accent : Theme.alpha(Theme.muted, 0.22)

        Text {
            id: badgeText
            anchors.centerIn: parent
            text: root.badge
            color: root.selected ? Theme.onTint : Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSizeCaption
        }
    }
}
