pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// One list row: the leading view in a 40×40 slot, the title (and the subtitle line when there
// is one), then the trailing view. The separator starts under the title column.
Item {
    id: root

    required property string title
    property color titleColor: Theme.textPrimary
    property bool emphasized: false
    // Empty: the row has one line.
    property string subtitle
    // An icon before the subtitle, and its accessible name.
    property string subtitleIcon
    property string subtitleIconLabel
    // The views at either end, declared in place (`leading: Avatar { ... }`); the row takes
    // them in. A leading view without a size of its own fills the 40×40 slot.
    property Item leading
    property Item trailing
    // Texts drawn as placeholder bars (the loading skeleton).
    property bool redacted: false
    property real leftPadding: 16
    property real rightPadding: 16
    // Room kept free at the right edge for something drawn over the row (a call button).
    property real trailingReserve: 0
    property bool separatorVisible: true

    implicitWidth: leftPadding + 40 + 12 + Math.max(titleText.implicitWidth,
                                                    subtitleLine.visible ? subtitleLine.implicitWidth : 0)
                   + 8 + trailingSlot.implicitWidth + trailingReserve + rightPadding
    implicitHeight: Math.max(40, textColumn.implicitHeight) + 12

    // What a screen reader says of the row. The row is always part of an element that is
    // spoken (a list's row, a button) and reads this name; it is no element of its own, or
    // each row would be heard twice.
    Accessible.name: root.subtitle !== "" ? root.title + ", " + root.subtitle : root.title
    Accessible.ignored: true

    onLeadingChanged: {
        if (!leading)
            return;
        leading.parent = leadingSlot;
        if (leading.implicitWidth > 0 || leading.implicitHeight > 0)
            leading.anchors.centerIn = leadingSlot;
        else
            leading.anchors.fill = leadingSlot;
    }

    onTrailingChanged: {
        if (!trailing)
            return;
        trailing.parent = trailingSlot;
        trailing.anchors.right = trailingSlot.right;
        trailing.anchors.verticalCenter = trailingSlot.verticalCenter;
    }

    Item {
        id: leadingSlot
        x: root.leftPadding
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
    }

    // The title over the subtitle line, placed by hand: a list lays out many rows, and each
    // positioner would watch its children for every text a reused row is given.
    Item {
        id: textColumn
        anchors.left: leadingSlot.right
        anchors.leftMargin: 12
        anchors.right: trailingSlot.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: subtitleLine.visible ? titleText.height + 2 + subtitleLine.height
                                             : titleText.height
        height: implicitHeight

        RedactableText {
            id: titleText
            objectName: "title"
            width: parent.width
            text: root.title
            redacted: root.redacted
            color: root.redacted ? "transparent" : root.titleColor
            font.family: Theme.fontFamily
            font.weight: root.emphasized ? Font.DemiBold : Font.Medium
            font.pixelSize: Theme.fontSizeBody
        }

        // The icon (when there is one) and the subtitle after it.
        Item {
            id: subtitleLine
            objectName: "subtitleLine"
            visible: root.subtitle !== ""
            y: titleText.height + 2
            width: parent.width
            implicitWidth: subtitleText.x + subtitleText.implicitWidth
            implicitHeight: Math.max(subtitleIconItem.visible ? subtitleIconItem.height : 0,
                                     subtitleText.height)
            height: implicitHeight

            Icon {
                id: subtitleIconItem
                objectName: "subtitleIcon"
                visible: root.subtitleIcon !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                name: root.subtitleIcon
                color: root.redacted ? "transparent" : Theme.textSecondary
                Accessible.role: Accessible.Graphic
                Accessible.name: root.subtitleIconLabel
            }

            RedactableText {
                id: subtitleText
                objectName: "subtitle"
                x: subtitleIconItem.visible ? subtitleIconItem.width + Theme.spacingTight : 0
                width: parent.width - x
                text: root.subtitle
                redacted: root.redacted
                color: root.redacted ? "transparent" : Theme.textSecondary
                font: Theme.footnote
            }
        }
    }

    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: root.rightPadding + root.trailingReserve
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        implicitWidth: root.trailing ? root.trailing.implicitWidth : 0
        width: implicitWidth
    }

    Rectangle {
        objectName: "separator"
        visible: root.separatorVisible
        x: root.leftPadding + 52
        width: root.width - x
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.separator
    }
}
