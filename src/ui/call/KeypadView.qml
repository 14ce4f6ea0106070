pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// The dial pad of the main window: the number being typed, twelve keys, Call and Delete. Digits,
// "*", "#" and "+" can be typed, Return calls, Backspace deletes, Ctrl+V pastes. The number
// handed on is always Format.dialable of what is shown, so no letter or exotic digit reaches
// the phone. The main window binds the phone's state and dials on dialRequested.
Rectangle {
    id: root

    // The phone's registration (PhoneRegistration.kind, as RegistrationBadge.Kind): only a
    // registered phone can call; otherwise the pad says why under its buttons.
    required property int registration
    // Why the registration failed, as the phone tells it.
    property string registrationFailure: ""
    readonly property bool registered: registration === RegistrationBadge.Registered
    // Why Call is greyed out; empty while the phone can call.
    readonly property string notReady: {
        switch (registration) {
        case RegistrationBadge.Registered:
            return "";
        case RegistrationBadge.Registering:
            return qsTr("Connecting… Calls can be placed once the phone is online.");
        case RegistrationBadge.Failed:
            return registrationFailure !== ""
                   ? qsTr("Offline: %1. Calls can be placed once the phone is online again.")
                         .arg(registrationFailure)
                   : qsTr("Offline. Calls can be placed once the phone is online again.");
        default:
            return qsTr("This computer is not set up for calls yet.");
        }
    }
    // A call is being started: the Call button waits with a spinner.
    required property bool startingCall

    // The number exactly as typed.
    property string number: ""
    readonly property string dialable: Format.dialable(number)
    readonly property bool canCall: dialable !== "" && registered && !startingCall

    // The telephone key table, row by row, with the letters under each digit; the in-call keypad
    // (DialPad) has its own, without letters.
    readonly property var keys: [
        { digit: "1", letters: "" }, { digit: "2", letters: "ABC" }, { digit: "3", letters: "DEF" },
        { digit: "4", letters: "GHI" }, { digit: "5", letters: "JKL" }, { digit: "6", letters: "MNO" },
        { digit: "7", letters: "PQRS" }, { digit: "8", letters: "TUV" }, { digit: "9", letters: "WXYZ" },
        { digit: "*", letters: "" }, { digit: "0", letters: "+" }, { digit: "#", letters: "" }
    ]
    readonly property string typable: "0123456789*#+"

    // The number to dial, already dialable.
    signal dialRequested(string number)

    // A new digit rises into the display with the call screens' spring.
    function append(text: string) {
        number += text;
        countUp.restart();
    }
    function press(digit: string) {
        append(digit);
    }
    function longPress(digit: string) {
        if (digit === "0")
            append("+");
    }
    // Takes a typed key when every character it produced is one of the typable ones.
    function keyTyped(text: string): bool {
        if (text === "" || Array.from(text).some(c => typable.indexOf(c) < 0))
            return false;
        append(text);
        return true;
    }
    function deleteLast() {
        if (number !== "")
            number = Array.from(number).slice(0, -1).join("");
    }
    function clear() {
        number = "";
    }
    // The clipboard's text replaces the number with what it holds of one: its digits and "+",
    // "*", "#", in their order ("Tel: +49 30 1234567" gives "+49301234567"). A text without any
    // empties the number.
    function paste() {
        if (Pasteboard.hasText())
            number = Format.pastedNumber(Pasteboard.text());
    }
    function call() {
        if (dialable !== "")
            dialRequested(dialable);
    }
    // Unlike the button, Return does not wait for a starting call.
    function returnPressed() {
        if (number === "" || !registered)
            return;
        call();
    }

    color: Theme.background
    focus: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Keypad")
    // Shown, it takes the keyboard for the digits, but not from a Tab stop the user is on, or
    // a row of one (the main window's sections, walked with the arrow keys, keep it). Once
    // what it replaces has gone: a screen or sign-in page that held the keyboard holds nothing
    // by then.
    Timer {
        objectName: "takeKeyboard"
        running: true
        interval: 0
        onTriggered: {
            for (let holder = root.Window.activeFocusItem; holder; holder = holder.parent) {
                if (holder.activeFocusOnTab && holder.visible)
                    return;
            }
            root.forceActiveFocus();
        }
    }

    Keys.onPressed: event => {
        if (event.matches(StandardKey.Paste)) {
            root.paste();
            event.accepted = true;
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.returnPressed();
            event.accepted = true;
        } else if (event.key === Qt.Key_Backspace) {
            root.deleteLast();
            event.accepted = true;
        } else if ((event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) === 0) {
            event.accepted = root.keyTyped(event.text);
        }
    }

    NumberAnimation {
        id: countUp
        objectName: "countUp"
        target: displayShift
        property: "y"
        from: 10
        to: 0
        duration: Motion.springDuration
        easing: Motion.spring
    }

    // A click on the background brings the typing back here.
    TapHandler {
        onTapped: root.forceActiveFocus()
    }

    Column {
        id: pad
        objectName: "pad"
        anchors.centerIn: parent
        width: parent.width
        spacing: 28
        // A window too low for the whole pad (the main window's smallest is) shrinks it as one,
        // so the number and the Call button always stay in view.
        scale: Math.min(1, (root.height - 2 * 12) / implicitHeight)

        Text {
            objectName: "display"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 48, 420)
            height: 44
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // A space keeps the line's height while nothing is typed.
            text: root.number === "" ? " " : root.number
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.Medium
            font.pixelSize: Theme.fontSizeDisplay
            // Shrinks to half its size before it cuts the number short.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            elide: Text.ElideLeft
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: root.number === "" ? qsTr("No number entered") : root.number
            transform: Translate { id: displayShift }
        }

        Grid {
            objectName: "keys"
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            columnSpacing: 22
            rowSpacing: 16

            Repeater {
                model: root.keys

                KeyButton {
                    required property var modelData

                    objectName: "key-" + modelData.digit
                    digit: modelData.digit
                    letters: modelData.letters
                    holdable: digit === "0"
                    onTapped: root.press(digit)
                    onHeld: root.longPress(digit)
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 22

            Item {
                width: 78
                height: 78
            }

            HoldButton {
                id: callButton
                objectName: "callButton"

                // Whether it calls now. Greyed out it stays a Tab stop, so that the keyboard
                // and a screen reader reach it and hear why it does not call.
                readonly property bool ready: root.canCall

                width: 78
                height: 78
                opacity: root.number === "" ? 0.5 : 1
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Call")
                Accessible.description: root.notReady
                onTapped: {
                    if (ready)
                        root.call();
                }

                background: Rectangle {
                    radius: width / 2
                    color: callButton.down && callButton.ready ? Qt.darker(Theme.green, 1.12)
                                                               : Theme.green
                    opacity: callButton.ready ? 1 : 0.55
                    border.width: callButton.visualFocus ? 3 : 0
                    border.color: Theme.accent
                }

                contentItem: Item {
                    Icon {
                        objectName: "phoneIcon"
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        visible: !root.startingCall
                        name: "phone"
                        color: Theme.onTint
                    }

                    Spinner {
                        objectName: "spinner"
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        visible: root.startingCall
                        running: root.startingCall
                        color: Theme.onTint
                    }
                }
            }

            HoldButton {
                id: deleteButton
                objectName: "deleteButton"
                width: 78
                height: 78
                holdable: true
                // Keeps its place while invisible, and is out of reach then: no focus, no
                // click, nothing for a screen reader.
                opacity: root.number === "" ? 0 : 1
                enabled: root.number !== ""
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Delete")
                Accessible.ignored: root.number === ""
                // The last digit gone, Delete goes too: the typing comes back to the pad.
                onTapped: {
                    root.deleteLast();
                    if (root.number === "")
                        root.forceActiveFocus();
                }
                onHeld: {
                    root.clear();
                    root.forceActiveFocus();
                }

                background: Rectangle {
                    radius: width / 2
                    color: deleteButton.hovered ? Theme.alpha(Theme.muted, 0.12) : "transparent"
                    border.width: deleteButton.visualFocus ? Theme.focusRing : 0
                    border.color: Theme.accent
                }

                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        name: "backspace"
                        color: Theme.textSecondary
                    }
                }
            }
        }

        // Keeps its line while the phone can call, so the pad does not move when it comes.
        Text {
            objectName: "notReady"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 48, 360)
            height: Math.max(implicitHeight, 2 * fontMetrics.height)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.notReady
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font: Theme.footnote
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // The empty line only holds the place.
            Accessible.ignored: text === ""

            FontMetrics {
                id: fontMetrics
                font: Theme.footnote
            }
        }
    }
}
