import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Palvox.Services
import Palvox.Ui.Account
import AccountTest
import "../../Settled.js" as Settled

// The forwarding editor over the signed-in user of the development dashboard (busy to
// voicemail, not answered to Ben after 20 s, offline to a mobile number).
Item {
    id: top
    width: 520
    height: 760

    Component {
        id: editorComponent

        ForwardingView {
            anchors.fill: parent
        }
    }

    TestCase {
        id: testCase
        name: "ForwardingView"
        when: windowShown

        property ForwardingView editor
        property SignalSpy done: SignalSpy { signalName: "done" }

        function initTestCase() {
            verify(AccountRig.signIn());
        }

        function init() {
            failOnWarning(/.?/);
            Session.error = "";
            editor = createTemporaryObject(editorComponent, top);
            verify(editor);
            done.clear();
            done.target = editor;
            Settled.settle(testCase, editor);
        }

        function part(name, within) {
            const found = findChild(within ?? editor, name);
            verify(found, name);
            return found;
        }

        function label(field) {
            return part("targetLabel", part(field)).text;
        }

        // Opens a rule's menu and takes one of its items.
        function choose(field, item) {
            const row = part(field);
            mouseClick(row);
            const menu = part("targetMenu", row);
            tryCompare(menu, "opened", true);
            const entry = part(item, row);
            mouseClick(entry);
            tryCompare(menu, "visible", false);
        }

        // The menu's items in their order, each with its symbol; "Off" has none.
        function test_menuItemsAndIcons() {
            const row = part("busy");
            mouseClick(row);
            const menu = part("targetMenu", row);
            tryCompare(menu, "opened", true);
            const expected = [
                ["chooseOff", "Off", ""],
                ["chooseVoicemail", "My voicemail", "voicemail"],
                ["chooseColleague", "Colleague or group…", "conference"],
                ["chooseNumber", "Phone number…", "phone"],
                ["chooseHangup", "Hang up", "phone-end"],
            ];
            for (let i = 0; i < expected.length; ++i) {
                const [name, text, icon] = expected[i];
                const item = menu.itemAt(i);
                compare(item.objectName, name);
                compare(item.text, text);
                compare(String(item.icon.source), icon === "" ? "" : "qrc:/kq/icons/" + icon + ".svg");
            }
            keyClick(Qt.Key_Escape);
            tryCompare(menu, "visible", false);
        }

        function test_showsTheStoredRules() {
            compare(label("always"), "Off");
            compare(label("busy"), "My voicemail");
            compare(label("noAnswer"), "Ben Okafor");
            compare(label("offline"), "+4917012345678");
            compare(part("ringSeconds").text, "20 s");
            compare(part("save").enabled, false);
        }

        // Off, then a colleague from the picker: the ring time starts at 20 s, Save is on.
        function test_chooseColleagueForNoAnswer() {
            choose("noAnswer", "chooseOff");
            compare(part("ringFor").visible, false);
            compare(part("save").enabled, true);
            choose("noAnswer", "chooseColleague");
            const sheet = part("pickerSheet", part("noAnswer"));
            tryCompare(sheet, "opened", true);
            const search = findChild(sheet.contentItem, "pickerSearch");
            verify(search);
            search.forceActiveFocus();
            for (const c of "chlo")
                keyClick(c);
            const list = findChild(sheet.contentItem, "pickerList");
            tryCompare(list, "count", 1);
            keyClick(Qt.Key_Return);
            tryCompare(sheet, "visible", false);
            compare(label("noAnswer"), "Chloé Dubois");
            compare(part("ringFor").visible, true);
            compare(part("ringSeconds").text, "20 s");
            compare(part("save").enabled, true);
        }

        function test_changeAndRevertDisablesSave() {
            choose("busy", "chooseHangup");
            compare(label("busy"), "Hang up");
            compare(part("save").enabled, true);
            choose("busy", "chooseVoicemail");
            compare(label("busy"), "My voicemail");
            compare(part("save").enabled, false);
        }

        function test_ringTimeSteps_data() {
            return [
                { tag: "down to 5 and no further", stored: 10, button: "ringShorter",
                  after: "5 s", stop: "ringShorter" },
                { tag: "up to 300 and no further", stored: 295, button: "ringLonger",
                  after: "300 s", stop: "ringLonger" },
                { tag: "from the server below the range", stored: 3, button: "ringLonger",
                  after: "5 s", stop: "ringShorter" }
            ];
        }
        function test_ringTimeSteps(data) {
            AccountRig.setStoredRingTime(data.stored);
            editor.draft.load();
            compare(part("ringSeconds").text, data.stored + " s");
            mouseClick(part(data.button));
            compare(part("ringSeconds").text, data.after);
            compare(part(data.stop).enabled, false);
            AccountRig.setStoredRingTime(20);
        }

        // "Forward all calls" dims the other rules but keeps them.
        // "Your phones do not ring at all." only while all calls are forwarded.
        function test_allCallsDimsButKeeps() {
            compare(part("alwaysSection").footer, "");
            choose("always", "chooseHangup");
            compare(part("alwaysSection").footer, "Your phones do not ring at all.");
            const rules = part("conditionalRules");
            compare(rules.enabled, false);
            verify(rules.opacity < 1);
            compare(label("busy"), "My voicemail");
            compare(label("noAnswer"), "Ben Okafor");
            choose("always", "chooseOff");
            compare(part("alwaysSection").footer, "");
            compare(rules.enabled, true);
            compare(part("save").enabled, false);
        }

        // A typed or pasted number keeps its digits and "+": a label around it is no reason
        // to refuse it. OK waits for a text that holds a number.
        function test_typedNumber_data() {
            return [
                { tag: "spaces, brackets, dashes", typed: "+49 (30) 123-45", stored: "+493012345" },
                { tag: "with a label", typed: "Tel. +49 (30) 123-45", stored: "+493012345" },
                { tag: "no number", typed: "Tel.", stored: "" },
            ];
        }
        function test_typedNumber(data) {
            choose("offline", "chooseNumber");
            const dialog = part("numberDialog", part("offline"));
            tryCompare(dialog, "opened", true);
            const field = findChild(dialog.contentItem, "numberField");
            compare(field.text, "+4917012345678");
            field.text = data.typed;
            compare(findChild(dialog.contentItem, "numberOk").enabled, data.stored !== "");
            keyClick(Qt.Key_Return);
            if (data.stored === "") {
                verify(dialog.opened);
                dialog.close();
                tryCompare(dialog, "visible", false);
                compare(label("offline"), "+4917012345678");
                return;
            }
            tryCompare(dialog, "visible", false);
            compare(label("offline"), data.stored);
        }

        // In a window too short for the rules: Tab shows each rule it reaches, and every
        // control a screen reader finds has a name, the scroll bar included.
        function test_shortWindow() {
            AccountRig.activateAccessibility();
            editor.visible = false;
            const holder = createTemporaryQmlObject("import QtQuick; Item { width: 520; height: 200 }", top);
            const compact = createTemporaryObject(editorComponent, holder);
            Settled.settle(testCase, compact);
            const flick = findChild(compact, "rules");
            verify(flick.contentHeight > flick.height + 100);
            const controls = AccountRig.accessibleControls(compact);
            verify(controls.indexOf("ScrollBar: Scroll bar") >= 0, controls.join(" | "));
            for (const control of controls)
                verify(!control.endsWith(": "), `${control} has no name`);
            const inRules = item => {
                for (let at = item; at; at = at.parent) {
                    if (at === flick.contentItem)
                        return true;
                }
                return false;
            };
            findChild(compact, "back").forceActiveFocus();
            const reached = [];
            do {
                keyClick(Qt.Key_Tab);
                const focused = top.Window.activeFocusItem;
                reached.push(focused.objectName);
                if (!inRules(focused))
                    continue;
                const y = focused.mapToItem(flick, 0, 0).y;
                verify(y >= 0 && y + focused.height <= flick.height, `${focused.objectName} at ${y}`);
            } while (reached[reached.length - 1] !== "offline" && reached.length < 20);
            compare(reached[reached.length - 1], "offline");
        }

        // Everything the number dialog shows reaches a screen reader, its hint included.
        function test_numberDialogIsReadable() {
            AccountRig.activateAccessibility();
            editor.visible = false;
            const readable = createTemporaryObject(editorComponent, top);
            Settled.settle(testCase, readable);
            const row = findChild(readable, "offline");
            mouseClick(row);
            tryCompare(findChild(row, "targetMenu"), "opened", true);
            mouseClick(findChild(row, "chooseNumber"));
            const dialog = findChild(row, "numberDialog");
            tryCompare(dialog, "opened", true);
            const texts = AccountRig.readableTexts(dialog.contentItem);
            for (const shown of ["Phone number", "International format, e.g. +49 30 1234567.",
                                 "OK", "Cancel"])
                verify(texts.indexOf(shown) >= 0, `"${shown}" is not in: ${texts.join(" | ")}`);
            dialog.close();
        }

        // Refused: the editor stays with the draft, Save on again. Taken: the editor closes and
        // the settings' summary follows the server.
        function test_save() {
            choose("busy", "chooseHangup");
            AccountRig.refuse("PUT", "api/me/forwarding", 422);
            mouseClick(part("save"));
            tryCompare(editor.draft, "saving", false, 10000);
            compare(done.count, 0);
            compare(part("save").enabled, true);
            compare(label("busy"), "Hang up");
            verify(Session.error !== "");
            mouseClick(part("save"));
            tryCompare(done, "count", 1, 10000);
            verify(AccountRig.serverForwarding().indexOf("\"busy\":{\"type\":\"hangup\"}") >= 0,
                   AccountRig.serverForwarding());
            compare(Session.profile.forwardingSummary, "3 rules");
            // Back as it was for the other cases.
            editor.draft.choose(ForwardingDraft.Busy, ForwardingDraft.Voicemail);
            editor.draft.save();
            tryCompare(done, "count", 2, 10000);
        }
    }
}
