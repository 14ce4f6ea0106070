pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// One pickable row of the transfer sheet: a list row on the card colour that Tab reaches and
// Return, Enter or Space picks.
AbstractButton {
    id: root

    property string title
    property Item leading
    property Item trailing
    // Chosen with the arrow keys in its list: shown like keyboard focus.
    property bool selected: false

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        color: root.down || root.hovered ? Theme.fill : Theme.card
        border.width: root.visualFocus || root.selected ? 2 : 0
        border.color: Theme.accent
    }

    contentItem: ListRow {
        title: root.title
        leading: root.leading
        trailing: root.trailing
    }
}
