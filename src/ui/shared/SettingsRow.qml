import QtQuick
import Palvox.Ui

// A labelled row of the settings form: the icon in a 24-wide column, 10 apart from the title,
// so every title starts at the same place; the value the section gives on the trailing side.
Item {
    id: root

    required property string title
    property string iconName
    // A second line under the title (a status), in the footnote style; none when empty.
    property string subtitle
    // The view on the trailing side, declared in place (`value: SettingsValue { ... }` for a
    // text, which a screen reader then reads).
    property Item value
    property bool separatorVisible: true

    width: parent ? parent.width : implicitWidth
    implicitWidth: 16 + 24 + 10 + labels.implicitWidth + 12 + valueSlot.implicitWidth + 16
    implicitHeight: Math.max(44, labels.implicitHeight + 16, valueSlot.implicitHeight + 12)

    onValueChanged: {
        if (value)
            value.parent = valueSlot;
    }

    Item {
        id: iconColumn
        x: 16
        width: 24
        height: parent.height

        Icon {
            anchors.centerIn: parent
            width: 17
            height: 17
            name: root.iconName
            color: Theme.accent
            visible: root.iconName !== ""
        }
    }

    Column {
        id: labels
        anchors.left: iconColumn.right
        anchors.leftMargin: 10
        anchors.right: valueSlot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: root.title
            font: Theme.body
            color: Theme.textPrimary
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "rowSubtitle"
            visible: root.subtitle !== ""
            width: parent.width
            text: root.subtitle
            font: Theme.footnote
            color: Theme.textSecondary
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        id: valueSlot
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: root.value ? root.value.implicitWidth : 0
        implicitHeight: root.value ? root.value.implicitHeight : 0
        width: implicitWidth
        height: implicitHeight
    }

    Rectangle {
        visible: root.separatorVisible
        anchors.bottom: parent.bottom
        anchors.left: labels.left
        anchors.right: parent.right
        height: 1
        color: Theme.separator
    }
}
