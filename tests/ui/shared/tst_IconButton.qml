import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtTest
import Palvox.Ui
import "../Settled.js" as Settled

TestCase {
    id: testCase
    name: "IconButton"
    width: 200
    height: 120
    visible: true
    when: windowShown

    Component {
        id: buttonComponent
        IconButton {
            iconName: "phone"
            text: "Call"
        }
    }

    // A window as low as the call's mini bar, with the button in its middle.
    Component {
        id: lowWindowComponent
        Window {
            width: 200
            height: 48
            visible: true
            property alias button: lowButton
            IconButton {
                id: lowButton
                y: 12
                iconName: "full-controls"
                text: "Full controls"
            }
        }
    }

    // Another window of the app, opened over the button's (as the gear opens the settings): a
    // top-level window, as the app's are, owned by no item.
    QtObject {
        id: windowOwner
    }
    Component {
        id: otherWindowComponent
        Window {
            // Away from the pointer, which stays over the button.
            x: 400
            y: 400
            width: 120
            height: 80
        }
    }

    SignalSpy {
        id: clicks
        signalName: "clicked"
    }

    function init() {
        failOnWarning(/.?/);
        clicks.clear();
    }

    function make(properties) {
        const button = createTemporaryObject(buttonComponent, testCase, properties || {});
        verify(button);
        clicks.target = button;
        return button;
    }

    function test_keysActivate_data() {
        return [
            { tag: "Return", key: Qt.Key_Return },
            { tag: "Enter", key: Qt.Key_Enter },
            { tag: "Space", key: Qt.Key_Space },
        ];
    }

    // Each key clicks once, as the pointer does.
    function test_keysActivate(data) {
        const button = make();
        button.forceActiveFocus(Qt.TabFocusReason);
        keyClick(data.key);
        compare(clicks.count, 1);
    }

    // The ring shows for keyboard focus only, around the disc, on every tint.
    function test_focusRing() {
        const button = make({ tint: Theme.red, ink: Theme.onTint });
        const ring = findChild(button, "focusRing");
        verify(!ring.visible);
        button.forceActiveFocus(Qt.TabFocusReason);
        verify(ring.visible);
        verify(ring.width > findChild(button, "disc").width);
        button.focus = false;
        verify(!ring.visible);
    }

    function test_spokenName() {
        const button = make({ text: "Dismiss the error", iconName: "close" });
        compare(button.Accessible.name, "Dismiss the error");
        compare(button.Accessible.role, Accessible.Button);
    }

    // A round button takes clicks on its disc, not in the corners of the square around it.
    function test_roundHitArea_data() {
        return [
            { tag: "centre", x: 14, y: 14, clicked: 1 },
            { tag: "corner", x: 1, y: 1, clicked: 0 },
        ];
    }

    function test_roundHitArea(data) {
        const button = make();
        Settled.settle(testCase, button);
        mouseClick(button, data.x, data.y);
        compare(clicks.count, data.clicked);
    }

    // Busy shows the spinner in place of the glyph; disabled takes no click.
    function test_busyAndDisabled() {
        const button = make({ busy: true });
        verify(findChild(button, "spinner").visible);
        verify(!findChild(button, "glyph").visible);
        button.enabled = false;
        mouseClick(button);
        compare(clicks.count, 0);
    }

    // A tooltip never lies over its own button: where the window has no room above or below
    // it, there is none, and a click after hovering reaches the button.
    function test_toolTipOnlyWhereItFits() {
        const roomy = make({ y: 50 });
        verify(roomy.roomForToolTip());
        const low = createTemporaryObject(lowWindowComponent, testCase);
        verify(low);
        Settled.settle(testCase, low.button);
        verify(!low.button.roomForToolTip());
    }

    // The tip goes when the button is pressed (by the pointer or a key) or its window goes
    // inactive, with the pointer still over the button, and comes again only once the pointer
    // has left and come back: a button that opens a window leaves no tip behind it.
    function test_toolTipPutAway_data() {
        return [
            { tag: "pressed", by: "press" },
            { tag: "clicked with Return", by: "return" },
            { tag: "another window opened", by: "window" },
        ];
    }
    function test_toolTipPutAway(data) {
        const button = make({ x: 80, y: 50 });
        Settled.settle(testCase, button);
        // Active, as a window is that the user points at (another test's window may have been).
        testCase.Window.window.requestActivate();
        tryVerify(() => testCase.Window.active, 5000, "the button's window active");
        const tipShown = () => button.toolTipHost !== null && ToolTip.toolTip.visible
                               && ToolTip.toolTip.parent === button.toolTipHost;
        mouseMove(testCase, 5, 5);
        mouseMove(button, button.width / 2, button.height / 2);
        tryVerify(tipShown, 5000, "the tip over the hovered button");
        if (data.by === "press") {
            mousePress(button, button.width / 2, button.height / 2);
            tryVerify(() => !tipShown(), 5000, "the tip gone on the press");
            mouseRelease(button, button.width / 2, button.height / 2);
            compare(clicks.count, 1);
        } else if (data.by === "return") {
            button.forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Return);
            compare(clicks.count, 1);
        } else {
            const other = createTemporaryObject(otherWindowComponent, windowOwner);
            other.show();
            other.requestActivate();
            tryVerify(() => other.active && !testCase.Window.active, 5000, "the other window active");
            tryVerify(() => !tipShown(), 5000, "the tip gone with the window's activation");
            other.close();
            testCase.Window.window.requestActivate();
            tryVerify(() => testCase.Window.active, 5000, "the button's window active again");
        }
        tryVerify(() => !tipShown(), 5000, "the tip gone");
        verify(button.hovered);
        verify(!button.toolTipHost.ToolTip.visible, "the tip asked for again with the pointer still there");
        mouseMove(testCase, 5, 5);
        mouseMove(button, button.width / 2, button.height / 2);
        tryVerify(tipShown, 5000, "the tip once the pointer has come back");
        mouseMove(testCase, 5, 5);
        tryVerify(() => !tipShown(), 5000, "the tip gone with the pointer");
    }

    // A captioned button keeps its size while out of sight, so a window sized to a hidden form
    // is right when the form shows again.
    function test_sizeWhileHidden() {
        const button = make({ caption: "Hold", size: 44 });
        const shown = button.implicitHeight;
        verify(shown > 44);
        button.visible = false;
        compare(button.implicitHeight, shown);
    }
}
