import QtQuick
import QtQuick.Window
import Palvox.Ui

// The app's one icon button: a glyph (or a spinner while `busy`) on a disc or rounded square,
// with an optional caption below. `text` is what a screen reader says and the tooltip, always
// words, never the icon's name. Click, Return, Enter, Space and the accessibility Press action
// all activate it (ButtonBase); keyboard focus draws a ring around the disc. `checked` is the
// switched-on look (an accent disc), as Mute and Hold show it.
ButtonBase {
    id: root

    property string iconName
    // The disc's colour at rest; transparent for a bare glyph.
    property color tint: "transparent"
    // The disc under the pointer (or with keyboard focus, when `focusFills`).
    property color hoverTint: tint.a > 0 ? Qt.lighter(tint, 1.06) : Theme.fill
    // The glyph's colour; on a coloured disc, Theme.onTint.
    property color ink: Theme.textPrimary
    property color hoverInk: ink
    // Keyboard focus shows the hover look as well as the ring.
    property bool focusFills: false
    property real size: 28
    property real glyphSize: Math.round(size * 0.46)
    // The disc's corner radius: round unless set.
    property real cornerRadius: size / 2
    property bool busy: false
    // A word under the disc (the call window's controls); empty: none.
    property string caption
    property bool showsToolTip: caption.length === 0
    // The one opaque colour the button stands on, when there is one (a list row's card): the
    // disc and its glyph are then one picture, one thing fewer to draw in each row of a list.
    property color backdrop: "transparent"

    readonly property bool lit: hovered || (focusFills && visualFocus)

    function roomForToolTip(): bool {
        if (!Window.window)
            return true;
        const top = mapToItem(null, 0, 0).y;
        const room = 32;
        return top >= room || Window.height - (top + height) >= room;
    }
    readonly property color discColour: checked ? Theme.accent : lit ? hoverTint : tint
    readonly property color glyphColour: checked ? Theme.onTint : lit ? hoverInk : ink
    readonly property color shownDisc: down && discColour.a > 0 ? Qt.darker(discColour, 1.15)
                                                                : discColour
    // Drawn at full opacity and with the glyph: else the disc is drawn apart, under the glyph or
    // the spinner, as the see-through button shows both over what is behind it. Only for the
    // software renderer, which the picture copies and which draws every node of a changed list
    // row on the main thread; a GPU draws the disc itself.
    readonly property bool onePicture: backdrop.a === 1 && shownDisc.a > 0 && opacity === 1
                                       && !busy && GraphicsInfo.api === GraphicsInfo.Software

    // From the caption's text, not its visibility, which follows a hidden parent: the size is
    // the same while the button is out of sight.
    implicitWidth: Math.max(size, caption.length > 0 ? captionLabel.implicitWidth : 0)
    implicitHeight: size + (caption.length > 0 ? 5 + captionLabel.implicitHeight : 0)
    opacity: enabled ? 1 : 0.4
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    // Only where the window has room for it above or below the button: in a window as low as
    // the call's mini bar it would lie over the button and take the click meant for it.
    toolTipText: text
    toolTipAllowed: showsToolTip && (!hovered || roomForToolTip())

    // A round button without a caption takes clicks on its disc only, not the square around it.
    containmentMask: QtObject {
        function contains(point: point): bool {
            if (root.caption.length > 0 || root.cornerRadius < root.size / 2)
                return point.x >= 0 && point.y >= 0 && point.x < root.width && point.y < root.height;
            const dx = point.x - root.width / 2;
            const dy = point.y - root.size / 2;
            return dx * dx + dy * dy <= root.size * root.size / 4;
        }
    }

    Rectangle {
        id: disc
        objectName: "disc"
        width: root.size
        height: root.size
        radius: root.cornerRadius
        anchors.horizontalCenter: parent.horizontalCenter
        color: root.onePicture ? "transparent" : root.shownDisc

        Icon {
            objectName: "glyph"
            anchors.centerIn: parent
            width: root.onePicture ? disc.width : root.glyphSize
            height: root.onePicture ? disc.height : root.glyphSize
            visible: !root.busy
            name: root.iconName
            color: root.glyphColour
            glyphSize: root.glyphSize
            plate: root.onePicture ? root.shownDisc : "transparent"
            plateRadius: disc.radius
            backdrop: root.backdrop
        }

        Spinner {
            objectName: "spinner"
            anchors.centerIn: parent
            width: root.glyphSize + 1
            height: root.glyphSize + 1
            visible: root.busy
            running: root.busy
            color: root.glyphColour
        }
    }

    // The focus ring sits just outside the disc, so it shows on every tint.
    Rectangle {
        objectName: "focusRing"
        anchors.centerIn: disc
        width: disc.width + 2 * (Theme.focusRing + 1)
        height: width
        radius: disc.radius + Theme.focusRing + 1
        visible: root.visualFocus
        color: "transparent"
        border.width: Theme.focusRing
        border.color: Theme.accent
    }

    Text {
        id: captionLabel
        objectName: "caption"
        anchors.top: disc.bottom
        anchors.topMargin: 5
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.caption.length > 0
        text: root.caption
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeFootnote
    }
}
