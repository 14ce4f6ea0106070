import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Palvox.Ui

// The app's own text field beside the controls' basic one with the same font, colours and an
// empty frame: it lays out, selects, takes the focus and passes keys on as that one does.
TestCase {
    id: testCase
    name: "TextFieldBase"
    width: 300
    height: 120
    visible: true
    when: windowShown

    // The keys the fields let through to the item around them.
    property var passedOn: []

    Component {
        id: pairComponent
        Item {
            property alias field: field
            property alias control: control
            width: 300
            height: 120
            Keys.onPressed: event => testCase.passedOn.push(event.key)

            TextFieldBase {
                id: field
                x: 10
                y: 10
                width: 260
                placeholderText: "Name or number"
            }
            TextField {
                id: control
                x: 10
                y: 60
                width: 260
                font: Theme.body
                color: Theme.textPrimary
                placeholderText: "Name or number"
                placeholderTextColor: Theme.textSecondary
                background: Rectangle {}
            }
        }
    }

    function make() {
        const pair = createTemporaryObject(pairComponent, testCase);
        verify(pair);
        waitForRendering(pair);
        return pair;
    }

    // The placeholder a field shows (the basic control's has no name: found by its text).
    function placeholderOf(field) {
        const children = field.children;
        for (let i = 0; i < children.length; ++i) {
            if (children[i].text === field.placeholderText)
                return children[i];
        }
        return null;
    }

    function test_laidOutAsTheControl_data() {
        const rows = [];
        for (const property of ["implicitHeight", "topPadding", "bottomPadding", "leftPadding",
                                "rightPadding", "verticalAlignment", "selectionColor",
                                "selectedTextColor", "selectByMouse", "activeFocusOnTab",
                                "activeFocusOnPress", "renderType"])
            rows.push({ tag: property, property: property });
        return rows;
    }

    function test_laidOutAsTheControl(data) {
        const pair = make();
        compare(pair.field[data.property], pair.control[data.property]);
    }

    // Shown while the field is empty, focused or not, and gone with the first character.
    function test_placeholder_data() {
        return [
            { tag: "empty", text: "", focused: false, shown: true },
            { tag: "empty, focused", text: "", focused: true, shown: true },
            { tag: "typed", text: "a", focused: true, shown: false },
            { tag: "set", text: "ab", focused: false, shown: false },
        ];
    }

    function test_placeholder(data) {
        const pair = make();
        for (const field of [pair.field, pair.control]) {
            field.text = data.text;
            if (data.focused)
                field.forceActiveFocus();
            const placeholder = placeholderOf(field);
            verify(placeholder, String(field));
            compare(placeholder.visible, data.shown, String(field));
            compare(placeholder.font, pair.field.font);
            compare(placeholder.color, pair.control.placeholderTextColor);
            compare(placeholder.x, field.leftPadding);
        }
        compare(pair.field.Accessible.description, "Name or number");
    }

    // Up, Down, Return and Escape are not the field's own: they go on to the items around it,
    // as from the control; the editing keys stay in the field.
    function test_keysPassedOn_data() {
        return [
            { tag: "Up", key: Qt.Key_Up, passed: true },
            { tag: "Down", key: Qt.Key_Down, passed: true },
            { tag: "Return", key: Qt.Key_Return, passed: true },
            { tag: "Escape", key: Qt.Key_Escape, passed: true },
            { tag: "Left", key: Qt.Key_Left, passed: false },
            { tag: "Home", key: Qt.Key_Home, passed: false },
            { tag: "Backspace", key: Qt.Key_Backspace, passed: false },
        ];
    }

    function test_keysPassedOn(data) {
        const pair = make();
        for (const field of [pair.field, pair.control]) {
            field.text = "abc";
            field.cursorPosition = 2;
            field.forceActiveFocus();
            testCase.passedOn = [];
            keyClick(data.key);
            compare(testCase.passedOn.indexOf(data.key) >= 0, data.passed, String(field));
        }
    }

    // A click takes the focus, a double click selects the word under it, and Tab goes from the
    // field to the control and back.
    function test_pointerAndTab() {
        const pair = make();
        pair.field.text = "Anna Idle";
        pair.control.text = "Anna Idle";
        mouseClick(pair.field, pair.field.width - 10, pair.field.height / 2);
        verify(pair.field.activeFocus);
        mouseDoubleClickSequence(pair.field, pair.field.leftPadding + 4, pair.field.height / 2);
        compare(pair.field.selectedText, "Anna");
        keyClick(Qt.Key_Tab);
        verify(pair.control.activeFocus);
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        verify(pair.field.activeFocus);
    }
}
