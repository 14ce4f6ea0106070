import QtQuick
import QtTest
import Palvox.Ui.Call
import Palvox.Test.CallSheets

// The sheet over the development PBX's directory; the signed-in user is Änna (201).
TestCase {
    id: testCase
    name: "TransferSheet"
    width: 420
    height: 520
    when: windowShown
    visible: true

    Item {
        id: stage
        anchors.fill: parent
    }

    Component {
        id: sheetComponent
        TransferSheet {
            directory: Fixtures.directory
            meId: "u-anna"
            activeCallId: "call-1"
        }
    }

    SignalSpy {
        id: picked
        signalName: "picked"
    }

    property bool openAtPick: false

    function init() {
        failOnWarning(/.?/);
    }

    function present(purpose) {
        const sheet = createTemporaryObject(sheetComponent, stage);
        picked.target = sheet;
        picked.clear();
        testCase.openAtPick = false;
        sheet.picked.connect(() => testCase.openAtPick = sheet.visible);
        sheet.present(purpose);
        tryVerify(() => sheet.opened);
        return sheet;
    }

    function part(sheet, name) {
        const found = findChild(sheet.contentItem, name);
        verify(found !== null, name);
        return found;
    }

    function search(sheet, text) {
        part(sheet, "search").text = text;
    }

    function entryRows(sheet) {
        const list = part(sheet, "rows");
        const rows = [];
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain);
            rows.push(list.itemAtIndex(i));
        }
        return rows;
    }

    function test_purpose_data() {
        return [
            { tag: "transfer", purpose: TransferSheet.Transfer, title: "Transfer to",
              row: "Transfer to 12", icon: "transfer" },
            { tag: "add call", purpose: TransferSheet.AddCall, title: "Add call", row: "Call 12",
              icon: "phone" },
            { tag: "add participant", purpose: TransferSheet.AddParticipant,
              title: "Add to conference", row: "Add 12", icon: "add-person" }
        ];
    }

    function test_purpose(data) {
        const sheet = present(data.purpose);
        compare(sheet.title, data.title);
        search(sheet, "12");
        compare(sheet.typedTitle, data.row);
        compare(sheet.typedIcon, data.icon);
        const row = part(sheet, "typedRow");
        verify(row.visible);
        compare(row.title, data.row);
        compare(row.Accessible.name, data.row);
    }

    // The typed row appears for a dialable text of two or more characters, normalised as on
    // the dial pad; the directory rows follow the search rule.
    function test_typedText_data() {
        return [
            { tag: "one digit", query: "1", number: "", rows: 0 },
            { tag: "two digits", query: "12", number: "12", rows: 0 },
            { tag: "spaced international", query: " +49 30 1234 ", number: "+49301234", rows: 0 },
            { tag: "punctuated", query: "(030) 555-12", number: "03055512", rows: 0 },
            { tag: "full-width digits", query: "１２", number: "12", rows: 0 },
            { tag: "a plus inside", query: "12+34", number: "1234", rows: 0 },
            { tag: "letter among digits", query: "12a", number: "", rows: 0 },
            { tag: "blanks only", query: "   ", number: "", rows: 35 },
            { tag: "extension prefix", query: "20", number: "20", rows: 8 },
            { tag: "name", query: "jose", number: "", rows: 1 },
            { tag: "me", query: "Lindqvist", number: "", rows: 0 }
        ];
    }

    function test_typedText(data) {
        const sheet = present(TransferSheet.Transfer);
        search(sheet, data.query);
        compare(sheet.typedNumber, data.number);
        compare(part(sheet, "typedRow").visible, data.number !== "");
        compare(sheet.candidateCount, data.rows);
    }

    function test_listOrder() {
        const sheet = present(TransferSheet.Transfer);
        const rows = entryRows(sheet);
        compare(rows.length, 35);
        // Users in directory order without Änna, then groups, then flows.
        compare(rows[0].title, "Ben Okafor");
        compare(rows[29].title, "Sales");
        compare(rows[34].title, "After hours");
        compare(rows[0].Accessible.name, "Ben Okafor, extension 202");
    }

    function test_pickTypedNumber() {
        const sheet = present(TransferSheet.Transfer);
        search(sheet, "+49 30 1234");
        const row = part(sheet, "typedRow");
        mouseClick(row);
        // A second activation (a double click, a repeated key) finds the sheet closed.
        sheet.pick(sheet.typedNumber);
        compare(picked.count, 1);
        compare(picked.signalArguments[0][0], "+49301234");
        verify(!testCase.openAtPick, "closed before the pick is announced");
        verify(!sheet.visible);
    }

    function test_pickDirectoryEntry() {
        const sheet = present(TransferSheet.AddParticipant);
        search(sheet, "okafor");
        const rows = entryRows(sheet);
        compare(rows.length, 1);
        mouseClick(rows[0]);
        compare(picked.count, 1);
        compare(picked.signalArguments[0][0], "202");
        verify(!testCase.openAtPick);
    }

    function test_keyboard() {
        const sheet = present(TransferSheet.AddCall);
        const field = part(sheet, "search");
        verify(field.activeFocus);
        keyClick(Qt.Key_2);
        keyClick(Qt.Key_0);
        keyClick(Qt.Key_7);
        compare(sheet.typedNumber, "207");
        keyClick(Qt.Key_Return);
        compare(picked.count, 1);
        compare(picked.signalArguments[0][0], "207");

        // A name: Return takes the one row left.
        const other = present(TransferSheet.Transfer);
        search(other, "chlo");
        keyClick(Qt.Key_Return);
        compare(picked.count, 1);
        compare(picked.signalArguments[0][0], "203");
    }

    // Among several rows Return picks nothing until the arrow keys chose one: a blind transfer
    // to the first partial match could not be taken back.
    function test_returnAmongSeveralRows_data() {
        return [
            { tag: "no arrow", query: "", downs: 0, expected: null },
            { tag: "first row", query: "", downs: 1, expected: 0 },
            { tag: "third row", query: "", downs: 3, expected: 2 },
            { tag: "down and back up", query: "", downs: 1, ups: 1, expected: null },
            { tag: "retyped after choosing", query: "", downs: 2, retype: "e", expected: null }
        ];
    }

    function test_returnAmongSeveralRows(data) {
        const sheet = present(TransferSheet.Transfer);
        search(sheet, data.query);
        const rows = part(sheet, "rows");
        verify(rows.count > 3);
        for (let i = 0; i < data.downs; ++i)
            keyClick(Qt.Key_Down);
        for (let i = 0; i < (data.ups || 0); ++i)
            keyClick(Qt.Key_Up);
        if (data.retype) {
            part(sheet, "search").forceActiveFocus();
            keyClick(data.retype);
        }
        if (data.expected !== null) {
            compare(rows.currentIndex, data.expected);
            verify(rows.currentItem.selected, "the chosen row shows it");
        }
        const chosen = data.expected === null ? "" : rows.currentItem.extension;
        keyClick(Qt.Key_Return);
        if (data.expected === null) {
            compare(picked.count, 0);
            verify(sheet.visible);
        } else {
            compare(picked.count, 1);
            compare(picked.signalArguments[0][0], chosen);
        }
    }

    function test_cancel() {
        let sheet = present(TransferSheet.Transfer);
        search(sheet, "12");
        mouseClick(part(sheet, "cancel"));
        verify(!sheet.visible);
        sheet = present(TransferSheet.Transfer);
        keyClick(Qt.Key_Escape);
        verify(!sheet.visible);
        compare(picked.count, 0);
    }

    // Another call becoming active (or none) closes the sheet without a pick.
    function test_boundToItsCall_data() {
        return [
            { tag: "another call", next: "call-2" },
            { tag: "no call", next: "" }
        ];
    }

    function test_boundToItsCall(data) {
        const sheet = present(TransferSheet.Transfer);
        search(sheet, "12");
        sheet.activeCallId = data.next;
        verify(!sheet.visible);
        sheet.pick("12");
        compare(picked.count, 0);
        // A new presentation starts empty, bound to the call active then.
        sheet.present(TransferSheet.Transfer);
        compare(sheet.query, "");
        compare(sheet.callId, data.next);
    }
}
