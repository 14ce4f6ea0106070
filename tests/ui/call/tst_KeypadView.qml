import QtQuick
import QtTest
import Palvox.Ui
import Palvox.Ui.Call

TestCase {
    id: testCase
    name: "KeypadView"
    width: 480
    height: 640
    visible: true
    when: windowShown

    Component {
        id: keypadComponent
        KeypadView {
            width: 480
            height: 640
            registration: RegistrationBadge.Registered
            startingCall: false
        }
    }

    // Puts text on the clipboard the way a user's copy does.
    TextInput {
        id: clipboardSource
        visible: false
    }

    SignalSpy { id: dialSpy; signalName: "dialRequested" }
    SignalSpy { id: countUpStarts; signalName: "started" }

    // Longer than a key's hold time: started after a press, it ends after the hold would have.
    Timer {
        id: pastHoldTime
        interval: 700
    }

    function init() {
        failOnWarning(/.?/);
        dialSpy.clear();
    }

    function make(props) {
        const keypad = createTemporaryObject(keypadComponent, testCase, props ?? {});
        dialSpy.target = keypad;
        keypad.forceActiveFocus();
        return keypad;
    }

    Component {
        id: tabStopComponent
        Item {
            activeFocusOnTab: true
        }
    }

    // A list that is one Tab stop, its current row holding the focus within it.
    Component {
        id: listRowComponent
        FocusScope {
            activeFocusOnTab: true
            Item {
                focus: true
            }
        }
    }

    // Shown, the pad takes the keyboard for the digits, but not from a Tab stop the user is
    // on (the main window's sections, walked with the arrow keys).
    function test_takesTheKeyboardWhenShown_data() {
        return [
            { tag: "nothing focused", holder: null, takes: true },
            { tag: "a Tab stop focused", holder: tabStopComponent, takes: false },
            { tag: "a row of a Tab stop focused", holder: listRowComponent, takes: false },
        ];
    }

    function test_takesTheKeyboardWhenShown(data) {
        const holder = data.holder ? createTemporaryObject(data.holder, testCase) : null;
        if (holder) {
            holder.forceActiveFocus(Qt.TabFocusReason);
            verify(holder.activeFocus);
        }
        const keypad = createTemporaryObject(keypadComponent, testCase);
        // Given once what it replaces has gone.
        tryVerify(() => !findChild(keypad, "takeKeyboard").running);
        compare(keypad.activeFocus, data.takes);
        if (holder)
            verify(holder.activeFocus);
    }

    function copy(text) {
        clipboardSource.text = text;
        clipboardSource.selectAll();
        clipboardSource.copy();
    }

    // The main window's smallest size leaves the pad 440 x 420; the number, every key and the
    // Call button stay inside it, and keep working.
    function test_fitsItsArea_data() {
        return [
            { tag: "smallest main window", width: 440, height: 420 },
            { tag: "first main window", width: 720, height: 640 },
            { tag: "very low", width: 440, height: 300 }
        ];
    }

    function test_fitsItsArea(data) {
        const keypad = make({ width: data.width, height: data.height });
        waitForItemPolished(findChild(keypad, "pad"));
        for (const name of ["display", "key-1", "key-#", "callButton", "deleteButton"]) {
            const part = findChild(keypad, name);
            const box = part.mapToItem(keypad, 0, 0, part.width, part.height);
            verify(box.y >= 0 && box.y + box.height <= data.height,
                   `${name} spans ${box.y}..${box.y + box.height} of ${data.height}`);
            verify(box.x >= 0 && box.x + box.width <= data.width, name);
        }
        mouseClick(findChild(keypad, "key-5"));
        compare(keypad.number, "5");
        mouseClick(findChild(keypad, "callButton"));
        compare(dialSpy.count, 1);
    }

    function test_empty() {
        const keypad = make();
        compare(findChild(keypad, "display").Accessible.name, "No number entered");
        const call = findChild(keypad, "callButton");
        verify(!call.ready);
        compare(call.opacity, 0.5);
        mouseClick(call);
        compare(findChild(keypad, "deleteButton").opacity, 0);
        keyClick(Qt.Key_Return);
        keyClick(Qt.Key_Backspace);
        compare(keypad.number, "");
        compare(dialSpy.count, 0);
    }

    function test_keysAndDelete() {
        const keypad = make();
        mouseClick(findChild(keypad, "key-1"));
        mouseClick(findChild(keypad, "key-2"));
        compare(keypad.number, "12");
        mouseClick(findChild(keypad, "deleteButton"));
        compare(keypad.number, "1");
        keyClick(Qt.Key_Backspace);
        compare(keypad.number, "");
        keyClick(Qt.Key_Backspace);
        compare(keypad.number, "");
    }

    // Digits, "*", "#" and "+" are taken anywhere; letters are left to others.
    function test_typing() {
        const keypad = make();
        keyClick("1");
        keyClick("+");
        keyClick("*");
        keyClick("#");
        keyClick("+");
        keyClick("a");
        compare(keypad.number, "1+*#+");
    }

    // Each new digit rises into the display with the spring, and settles in its place.
    function test_digitCountsUp() {
        const keypad = make();
        const countUp = findChild(keypad, "countUp");
        const shift = findChild(keypad, "display").transform[0];
        // Started by the key; on a busy machine it may be over before the next line runs.
        countUpStarts.target = countUp;
        countUpStarts.clear();
        keyClick("7");
        compare(countUpStarts.count, 1);
        compare(countUp.duration, Motion.springDuration);
        tryVerify(() => !countUp.running);
        compare(shift.y, 0);
        compare(findChild(keypad, "display").text, "7");
    }

    // A completed hold of "0" gives exactly "+"; other keys give their digit on release.
    function test_longPress() {
        const keypad = make();
        const zero = findChild(keypad, "key-0");
        mousePress(zero);
        tryCompare(keypad, "number", "+", 2000);
        mouseRelease(zero);
        compare(keypad.number, "+");
        const five = findChild(keypad, "key-5");
        mousePress(five);
        pastHoldTime.start();
        tryVerify(() => !pastHoldTime.running, 10000);
        mouseRelease(five);
        compare(keypad.number, "+5");
        mouseClick(zero);
        compare(keypad.number, "+50");
        const del = findChild(keypad, "deleteButton");
        mousePress(del);
        tryCompare(keypad, "number", "", 2000);
        mouseRelease(del);
        compare(keypad.number, "");
    }

    // A paste replaces the number with the digits, "+", "*" and "#" of the text, in their order;
    // what the Call button dials is the dialable form of that.
    function test_paste_data() {
        return [
            { tag: "punctuation", text: "+1 (555) 123-45", number: "+155512345", dials: "+155512345" },
            { tag: "labelled number", text: "Tel: +49 30 1234567", number: "+49301234567",
              dials: "+49301234567" },
            { tag: "extension", text: "ext. 12", number: "12", dials: "12" },
            { tag: "keys", text: "*21# 1002", number: "*21#1002", dials: "*21#1002" },
            { tag: "superscript and fraction", text: "²3½", number: "²3½", dials: "2312" },
            { tag: "letters only", text: "call me", number: "", dials: "" },
            { tag: "vanity letters are dropped", text: "1-800-FLOWERS", number: "1800", dials: "1800" }
        ];
    }

    function test_paste(data) {
        const keypad = make();
        keyClick("9");
        keyClick("9");
        keyClick("9");
        copy(data.text);
        keySequence(StandardKey.Paste);
        compare(keypad.number, data.number);
        compare(keypad.dialable, data.dials);
    }

    function test_call_data() {
        return [
            { tag: "registered", registration: RegistrationBadge.Registered, starting: false,
              button: true, dials: true, why: "" },
            { tag: "connecting", registration: RegistrationBadge.Registering, starting: false,
              button: false, dials: false,
              why: "Connecting… Calls can be placed once the phone is online." },
            { tag: "offline", registration: RegistrationBadge.Failed, failure: "The server did not answer",
              starting: false, button: false, dials: false,
              why: "Offline: The server did not answer. Calls can be placed once the phone is online again." },
            { tag: "not set up", registration: RegistrationBadge.Off, starting: false,
              button: false, dials: false, why: "This computer is not set up for calls yet." },
            { tag: "call starting", registration: RegistrationBadge.Registered, starting: true,
              button: false, dials: true, why: "" }
        ];
    }

    // Return dials only while registered, but does not wait for a starting call; a greyed-out
    // Call says why, on screen and to a screen reader.
    function test_call(data) {
        const keypad = make({ registration: data.registration, startingCall: data.starting,
                              registrationFailure: data.failure ?? "" });
        keyClick("2");
        keyClick("0");
        keyClick("1");
        const call = findChild(keypad, "callButton");
        compare(call.ready, data.button);
        compare(findChild(keypad, "notReady").text, data.why);
        compare(call.Accessible.description, data.why);
        compare(findChild(keypad, "spinner").visible, data.starting);
        keyClick(Qt.Key_Return);
        compare(dialSpy.count, data.dials ? 1 : 0);
        if (data.dials)
            compare(dialSpy.signalArguments[0][0], "201");
        compare(keypad.number, "201");
        // Greyed out, it does nothing.
        const before = dialSpy.count;
        mouseClick(call);
        compare(dialSpy.count, before + (data.button ? 1 : 0));
        compare(keypad.number, "201");
    }

    // Tab goes from the pad to Call, greyed out or not, and to Delete while a number is typed;
    // Return or Space on them acts. With nothing typed Delete is hidden and takes no focus.
    function test_tabStops() {
        const keypad = make();
        const call = findChild(keypad, "callButton");
        const del = findChild(keypad, "deleteButton");
        keyClick(Qt.Key_Tab);
        verify(call.activeFocus, "Tab from the empty pad reaches Call");
        keyClick(Qt.Key_Space);
        compare(dialSpy.count, 0);
        keyClick(Qt.Key_Tab);
        verify(!del.activeFocus, "the hidden Delete has the focus");
        keypad.forceActiveFocus();
        keyClick("2");
        keyClick("0");
        keyClick(Qt.Key_Tab);
        verify(call.activeFocus, "Tab from the pad reaches Call");
        keyClick(Qt.Key_Space);
        compare(dialSpy.count, 1);
        keyClick(Qt.Key_Tab);
        verify(del.activeFocus, "Tab from Call reaches Delete");
        keyClick(Qt.Key_Return);
        compare(keypad.number, "2");
        keyClick(Qt.Key_Return);
        compare(keypad.number, "");
        verify(keypad.activeFocus, "the typing went elsewhere with Delete");
        keyClick("5");
        compare(keypad.number, "5");
    }

    // What reaches the phone is dialable: one leading "+" at most.
    function test_dialsDialable() {
        const keypad = make();
        keyClick("+");
        keyClick("4");
        keyClick("+");
        keyClick("9");
        keyClick(Qt.Key_Return);
        compare(dialSpy.signalArguments[0][0], "+49");
    }
}
