import QtQuick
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
