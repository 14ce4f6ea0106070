import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "ToggleSwitch"
    width: 200
    height: 120
    visible: true
    when: windowShown

    Component {
        id: switchComponent
        ToggleSwitch {
            x: 20
            y: 20
            Accessible.name: "Do not disturb"
        }
    }

    SignalSpy {
        id: toggles
        signalName: "toggled"
    }
    SignalSpy {
        id: clicks
        signalName: "clicked"
    }

    function init() {
        failOnWarning(/.?/);
    }

    function make(properties) {
        const toggle = createTemporaryObject(switchComponent, testCase, properties || {});
        verify(toggle);
        toggles.clear();
        clicks.clear();
        toggles.target = toggle;
        clicks.target = toggle;
        return toggle;
    }

    function act(toggle, how) {
        switch (how) {
        case "click":
            mouseClick(toggle);
            break;
        case "press action":
            toggle.Accessible.pressAction();
            break;
        default:
            toggle.forceActiveFocus(Qt.TabFocusReason);
            keyClick(how);
        }
    }

    function test_turnsOver_data() {
        return [
            { tag: "click", how: "click" },
            { tag: "Space", how: Qt.Key_Space },
            { tag: "Return", how: Qt.Key_Return },
            { tag: "Enter", how: Qt.Key_Enter },
            { tag: "Press action", how: "press action" },
        ];
    }

    // Each way turns it over once, with `toggled` before `clicked` (which the switches' owners
    // answer by asking for the change); the next one turns it back. Disabled, none does.
    function test_turnsOver(data) {
        const toggle = make();
        let order = [];
        toggle.toggled.connect(() => order.push("toggled " + toggle.checked));
        toggle.clicked.connect(() => order.push("clicked"));
        act(toggle, data.how);
        compare(order, ["toggled true", "clicked"]);
        act(toggle, data.how);
        compare(toggle.checked, false);
        compare(toggles.count, 2);

        toggle.enabled = false;
        act(toggle, data.how);
        compare(toggle.checked, false);
        compare(toggles.count, 2);
        compare(clicks.count, 2);
    }

    // Held by its owner's value: a change that is refused springs back once the owner binds
    // the value again, as the settings' switches do.
    function test_ownerKeepsTheValue() {
        const owner = createTemporaryObject(ownerComponent, testCase);
        verify(owner);
        mouseClick(owner.toggle);
        compare(owner.asked, [true]);
        compare(owner.toggle.checked, false);
        owner.value = true;
        compare(owner.toggle.checked, true);
    }

    Component {
        id: ownerComponent
        Item {
            property bool value: false
            property var asked: []
            property alias toggle: ownedToggle
            ToggleSwitch {
                id: ownedToggle
                checked: parent.value
                onToggled: {
                    parent.asked = parent.asked.concat([checked]);
                    checked = Qt.binding(() => parent.value);
                }
            }
        }
    }

    function test_look_data() {
        return [
            { tag: "off", checked: false, enabled: true, knobX: 2,
              color: Theme.alpha(Theme.textSecondary, 0.45), opacity: 1 },
            { tag: "on", checked: true, enabled: true, knobX: 36 - 16 - 2,
              color: Theme.accent, opacity: 1 },
            { tag: "on, disabled", checked: true, enabled: false, knobX: 36 - 16 - 2,
              color: Theme.accent, opacity: 0.5 },
        ];
    }

    // A 36 × 20 track in the middle of its 24 px height, the knob at the end that says on or off.
    function test_look(data) {
        const toggle = make({ checked: data.checked, enabled: data.enabled });
        compare(toggle.width, 36);
        compare(toggle.height, 24);
        const track = toggle.indicator;
        compare(track.y, 2);
        compare(track.height, 20);
        verify(Qt.colorEqual(track.color, data.color), `${track.color}`);
        compare(track.opacity, data.opacity);
        compare(findChild(toggle, "knob").x, data.knobX);
    }

    // The ring shows while the keyboard gave the focus; a click takes the focus without it.
    function test_focusRing_data() {
        return [
            { tag: "Tab", reason: Qt.TabFocusReason, ring: Theme.focusRing },
            { tag: "click", reason: -1, ring: 0 },
        ];
    }

    function test_focusRing(data) {
        const toggle = make();
        compare(toggle.indicator.border.width, 0);
        if (data.reason < 0)
            mouseClick(toggle);
        else
            toggle.forceActiveFocus(data.reason);
        verify(toggle.activeFocus);
        compare(toggle.indicator.border.width, data.ring);
        toggle.focus = false;
        compare(toggle.indicator.border.width, 0);
    }

    // What a screen reader reads: a check box with its name and checked state, reached by Tab.
    function test_spoken() {
        const toggle = make();
        compare(toggle.Accessible.role, Accessible.CheckBox);
        compare(toggle.Accessible.name, "Do not disturb");
        verify(toggle.Accessible.checkable);
        verify(!toggle.Accessible.checked);
        mouseClick(toggle);
        verify(toggle.Accessible.checked);
        verify(toggle.activeFocusOnTab);
    }
}
