import QtQuick
import Palvox.Ui

// The base of the app's own buttons, in plain Qt Quick: the main window's signed-in screens use
// no Qt Quick Controls, so their libraries load only with what needs them (a menu, a dialog,
// the settings window). What a button does: a click (the pointer released over it, Space, the
// accessibility Press action) emits clicked(), and toggles `checked` first when `checkable`;
// `hovered`, `down` (pressed, the pointer still over it) and `visualFocus` (focus from the
// keyboard, for the focus ring) are what it draws from. Tab reaches it unless
// `activeFocusOnTab` is turned off; `focusOnPress` lets a press take the focus as well, with no
// ring. Return and Enter are each button's own choice.
//
// `toolTipText` is shown in Qt Quick Controls' shared tool tip while the pointer rests over the
// button (where `toolTipAllowed`); the tool tip's file, and with it Qt Quick Controls, is read on
// the first hover. Pressing the button puts the tip away until the pointer has left it: a click
// that opens a window leaves no tip behind over the window it came from.
Item {
    id: root

    property string text
    property bool hoverEnabled: true
    property bool checkable: false
    property bool checked: false
    property bool focusOnPress: false
    property string toolTipText
    property bool toolTipAllowed: true

    readonly property bool hovered: hoverEnabled && enabled && pointer.containsMouse
    readonly property bool down: (pointer.pressed && pointer.containsPress) || keyDown
    readonly property bool visualFocus: activeFocus && keyboardFocus.active
    readonly property bool toolTipWanted: toolTipAllowed && hovered && !toolTipPutAway
                                          && toolTipText.length > 0
    // Where the pointer is while it presses the button.
    readonly property point pressPoint: Qt.point(pointer.mouseX, pointer.mouseY)

    // Space is held down.
    property bool keyDown: false
    // The tool tip's holder, made on the first hover.
    property Item toolTipHost: null
    // Pressed or clicked since the pointer came: no tip until it has left.
    property bool toolTipPutAway: false

    signal clicked()
    signal toggled()
    // The pointer pressed the button (at that point); and let go of it, or lost it (pressEnded
    // comes before clicked).
    signal pressStarted(point at)
    signal pressEnded()

    function click() {
        if (!enabled)
            return;
        if (checkable) {
            checked = !checked;
            toggled();
        }
        clicked();
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: activeFocusOnTab || focusOnPress
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.onPressAction: root.click()

    onDownChanged: {
        if (down)
            toolTipPutAway = true;
    }
    // Return and Enter click without pressing.
    onClicked: toolTipPutAway = true
    onHoveredChanged: {
        if (!hovered)
            toolTipPutAway = false;
    }

    onActiveFocusChanged: {
        if (!activeFocus)
            keyDown = false;
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            root.keyDown = true;
            event.accepted = true;
        }
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && root.keyDown) {
            root.keyDown = false;
            event.accepted = true;
            root.click();
        }
    }

    onToolTipWantedChanged: {
        if (!toolTipWanted || toolTipHost)
            return;
        const component = Qt.createComponent(Qt.resolvedUrl("ToolTipHost.qml"),
                                             Component.Asynchronous);
        const make = () => {
            if (component.status === Component.Error)
                console.warn(component.errorString());
            // The button may have gone while the file was read.
            if (component.status !== Component.Ready || !root || root.toolTipHost)
                return;
            root.toolTipHost = component.createObject(root, {
                shown: Qt.binding(() => root.toolTipWanted),
                text: Qt.binding(() => root.toolTipText)
            }) as Item;
        };
        if (component.status === Component.Loading)
            component.statusChanged.connect(make);
        else
            make();
    }

    KeyboardFocus {
        id: keyboardFocus
        item: root
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.hoverEnabled
        containmentMask: root.containmentMask
        onPressed: mouse => {
            if (root.focusOnPress && !root.activeFocus)
                root.forceActiveFocus(Qt.MouseFocusReason);
            root.pressStarted(Qt.point(mouse.x, mouse.y));
        }
        onReleased: root.pressEnded()
        onCanceled: root.pressEnded()
        onClicked: root.click()
    }
}
