import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "Rows"
    width: 480
    height: 400
    visible: true
    when: windowShown

    Component {
        id: listRowComponent
        ListRow {
            width: 360
            title: "Ada Lovelace"
        }
    }

    Component {
        id: narrowLeadingRow
        ListRow {
            width: 360
            title: "Reception"
            leading: Rectangle { implicitWidth: 12; implicitHeight: 12; color: "red" }
        }
    }

    Component {
        id: datedRow
        ListRow {
            width: 360
            title: "Ada Lovelace"
            trailing: RowDate { date: new Date() }
        }
    }

    Component {
        id: redactableComponent
        RedactableText { width: 200; text: "Placeholder name" }
    }

    Component {
        id: pillComponent
        ExtensionPill { text: "" }
    }

    Component {
        id: rowDateComponent
        RowDate { date: new Date() }
    }

    Component {
        id: callableComponent
        CallableRow {
            id: callable
            width: 400
            property int calls: 0
            onCall: calls += 1
            ListRow {
                title: "Grace Hopper"
                subtitle: "101"
                trailing: ExtensionPill { text: "101" }
            }
        }
    }

    function init() {
        failOnWarning(/.?/);
    }

    function child(parentItem, name) {
        const found = findChild(parentItem, name);
        verify(found, "no child " + name);
        return found;
    }

    function test_subtitleLine_data() {
        return [
            { tag: "no subtitle: one line", subtitle: "", icon: "", lineShown: false, iconShown: false },
            { tag: "icon without subtitle shows nothing", subtitle: "", icon: "phone-incoming", lineShown: false, iconShown: false },
            { tag: "subtitle alone", subtitle: "101 · 2:34", icon: "", lineShown: true, iconShown: false },
            { tag: "subtitle with icon", subtitle: "101", icon: "phone-missed", lineShown: true, iconShown: true },
        ];
    }

    function test_subtitleLine(data) {
        const row = createTemporaryObject(listRowComponent, testCase,
                                          { subtitle: data.subtitle, subtitleIcon: data.icon });
        const line = child(row, "subtitleLine");
        compare(line.visible, data.lineShown);
        compare(child(row, "subtitleIcon").visible && line.visible, data.iconShown);
        if (!data.lineShown)
            compare(row.height, 52);
    }

    function test_subtitleIconLabel() {
        const row = createTemporaryObject(listRowComponent, testCase,
                                          { subtitle: "101", subtitleIcon: "phone-missed" });
        compare(child(row, "subtitleIcon").Accessible.name, "");
        row.subtitleIconLabel = "Missed";
        compare(child(row, "subtitleIcon").Accessible.name, "Missed");
    }

    function test_longTextIsTruncatedAndKeepsTrailingApart() {
        const row = createTemporaryObject(datedRow, testCase, {
            title: "A very long name that cannot possibly fit in the width of this row at all",
            subtitle: "and an equally long subtitle that goes on and on and on past the edge" });
        const title = child(row, "title");
        const subtitle = child(row, "subtitle");
        verify(title.truncated);
        verify(subtitle.truncated);
        compare(title.lineCount, 1);
        const titleRight = title.mapToItem(row, title.width, 0).x;
        const trailingLeft = row.trailing.mapToItem(row, 0, 0).x;
        verify(trailingLeft - titleRight >= 8, "gap " + (trailingLeft - titleRight));
    }

    function test_separatorStartsUnderTitleColumn_data() {
        return [ { tag: "no leading view", row: listRowComponent },
                 { tag: "narrow leading view", row: narrowLeadingRow } ];
    }

    function test_separatorStartsUnderTitleColumn(data) {
        const row = createTemporaryObject(data.row, testCase);
        compare(child(row, "separator").x, 16 + 52);
        compare(child(row, "title").mapToItem(row, 0, 0).x, 16 + 52);
    }

    function test_callableRowDisabled() {
        const row = createTemporaryObject(callableComponent, testCase, { callEnabled: false });
        compare(child(row, "callButton").visible, false);
        mouseDoubleClickSequence(row, 50, row.height / 2);
        row.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(row.calls, 0);
        verify(child(row, "title").visible, "the content still shows");
    }

    function test_callableRowCalls() {
        const row = createTemporaryObject(callableComponent, testCase);
        const button = child(row, "callButton");
        verify(button.visible);
        mouseClick(button);
        mouseClick(button);
        compare(row.calls, 2, "every press calls");
        mouseDoubleClickSequence(row, 50, row.height / 2);
        compare(row.calls, 3);
        row.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(row.calls, 4);
        // The trailing view moves left of the button rather than under it.
        const pill = row.content.trailing;
        verify(pill.mapToItem(row, pill.width, 0).x <= button.mapToItem(row, 0, 0).x - 10);
    }

    function test_spinnerFollowsTheRowsOwnCall() {
        const first = createTemporaryObject(callableComponent, testCase);
        const second = createTemporaryObject(callableComponent, testCase, { y: 60 });
        mouseClick(child(first, "callButton"));
        verify(!child(first, "spinner").visible, "a press alone starts no spinner");
        first.calling = true;
        verify(child(first, "spinner").visible);
        verify(!child(first, "glyph").visible);
        verify(!child(second, "spinner").visible, "other rows keep their phone");
        first.calling = false;
        verify(!child(first, "spinner").visible);
        verify(child(first, "glyph").visible);
    }

    // The placeholder bar shows while the text stands redacted, whether it was made so or
    // became so later (a list's texts are made without one), and goes when the data is there.
    function test_redactedTextShowsItsBar_data() {
        return [ { tag: "made redacted", atStart: true },
                 { tag: "redacted later", atStart: false } ];
    }

    function test_redactedTextShowsItsBar(data) {
        const text = createTemporaryObject(redactableComponent, testCase,
                                           { redacted: data.atStart });
        if (!data.atStart) {
            compare(text.bar, null, "no bar before it is needed");
            text.redacted = true;
        }
        verify(text.bar);
        verify(text.bar.visible);
        verify(text.bar.width > 0 && text.bar.width <= text.width);
        text.redacted = false;
        verify(!text.bar.visible);
    }

    // The row's focus ring shows while the row has keyboard focus, also on the first time.
    function test_callableRowFocusRing() {
        const row = createTemporaryObject(callableComponent, testCase);
        compare(row.focusRing, null);
        row.forceActiveFocus(Qt.TabFocusReason);
        verify(row.focusRing);
        verify(row.focusRing.visible);
        compare(row.focusRing.width, row.width);
        row.focus = false;
        verify(!row.focusRing.visible);
    }

    // A pill without a number takes no room beside the title.
    function test_emptyPillTakesNoRoom() {
        const pill = createTemporaryObject(pillComponent, testCase);
        compare(pill.implicitWidth, 0);
        pill.text = "204";
        verify(pill.implicitWidth > 20);
    }

    function test_rowDateIsTheDayLabel() {
        const now = new Date();
        const date = createTemporaryObject(rowDateComponent, testCase, { date: now });
        compare(date.text, Format.dayLabel(now));
        const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12, 0);
        date.date = yesterday;
        compare(date.text, "Yesterday");
    }
}
