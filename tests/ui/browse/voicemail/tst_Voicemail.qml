pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Palvox.Ui.Browse
import Palvox.Test.Voicemail
import "../../Settled.js" as Settled

// The voicemail list and its rows over the session's message model: which state shows, what a
// row says, and which action each click or key asks the screen for.
TestCase {
    id: testCase
    name: "Voicemail"
    width: 520
    height: 600
    visible: true
    when: windowShown

    // The app's rows over the session's message model, filled as the server sends the
    // messages; the first caller is in the address book.
    VoicemailFixture {
        id: fixture
        Component.onCompleted: {
            addContact("Ada Lovelace", ["+4930555123"]);
            setMessages([
                { id: "m-1", caller: "+4930555123", durationS: 65.4, createdAt: "2026-12-14T08:12:40.000Z" },
                { id: "m-2", caller: "", durationS: 7, createdAt: "2026-12-10T09:30:00", readAt: "2026-12-10T10:00:00Z" },
                { id: "m-3", caller: "205", durationS: 3600, createdAt: "not a date", readAt: "2026-12-01T10:00:00Z" }
            ]);
        }
    }

    Component {
        id: listComponent
        VoicemailList {
            width: 520
            height: 600
            hasMailbox: true
            loaded: true
            loadError: ""
            messages: fixture.rows
            count: fixture.messages.count
            player: VoicemailPlayer {}
        }
    }

    SignalSpy { id: expandSpy; signalName: "expandToggled" }
    SignalSpy { id: playSpy; signalName: "play" }
    SignalSpy { id: callSpy; signalName: "callBack" }
    SignalSpy { id: deleteSpy; signalName: "deleteRequested" }
    SignalSpy { id: readSpy; signalName: "toggleRead" }
    SignalSpy { id: reloadSpy; signalName: "reload" }

    function init() {
        failOnWarning(/.?/);
    }

    function makeList(props) {
        const list = createTemporaryObject(listComponent, testCase, props ?? {});
        verify(list);
        for (const spy of [expandSpy, playSpy, callSpy, deleteSpy, readSpy, reloadSpy]) {
            spy.clear();
            spy.target = list;
        }
        return list;
    }

    function rowAt(list, index) {
        const view = findChild(list, "list");
        view.currentIndex = index;
        view.forceLayout();
        return view.itemAtIndex(index);
    }

    function test_states_data() {
        return [
            { tag: "no mailbox wins", props: { hasMailbox: false, loaded: false }, shown: "noMailbox" },
            { tag: "loading", props: { loaded: false, count: 0 }, shown: "skeleton" },
            { tag: "load error without messages", props: { loadError: "HTTP 503", count: 0 }, shown: "loadError" },
            { tag: "no messages", props: { count: 0 }, shown: "noMessages" },
            { tag: "list", props: {}, shown: "list" },
            { tag: "stale list", props: { loadError: "HTTP 503" }, shown: "list", banner: true },
        ];
    }

    // The states other than the list and the skeleton are made when they first show.
    function shown(list, name) {
        return Settled.shown(testCase, list, name);
    }

    function test_states(data) {
        const list = makeList(data.props);
        for (const name of ["noMailbox", "skeleton", "loadError", "noMessages", "list"])
            compare(shown(list, name), name === data.shown, name);
        compare(shown(list, "staleBanner"), data.banner === true);
    }

    function test_retryControlsReload() {
        let list = makeList({ loadError: "HTTP 503", count: 0 });
        verify(shown(list, "loadError"));
        mouseClick(findChild(findChild(list, "loadError"), "tryAgain"));
        compare(reloadSpy.count, 1);
        list = makeList({ loadError: "HTTP 503" });
        verify(shown(list, "staleBanner"));
        mouseClick(findChild(findChild(list, "staleBanner"), "banner"));
        compare(reloadSpy.count, 1);
    }

    function test_rowTexts_data() {
        return [
            { tag: "named caller: number and length", index: 0, title: "Ada Lovelace", subtitle: "+4930555123 · 1:05", dot: true, date: true },
            { tag: "empty caller: unknown, length alone", index: 1, title: "Unknown caller", subtitle: "0:07", dot: false, date: true },
            { tag: "number as title: length alone, no date", index: 2, title: "205", subtitle: "60:00", dot: false, date: false },
        ];
    }

    function test_rowTexts(data) {
        const list = makeList();
        const row = rowAt(list, data.index);
        verify(row);
        compare(findChild(row, "title").text, data.title);
        compare(findChild(row, "subtitle").text, data.subtitle);
        compare(findChild(row, "unreadDot").visible, data.dot);
        compare(findChild(row, "date").visible, data.date);
    }

    function test_clickExpandsAndStripKeepsItsClicks() {
        const list = makeList({ expandedId: "m-1" });
        const row = rowAt(list, 0);
        const strip = findChild(row, "controls");
        tryCompare(strip, "visible", true);
        // Between the buttons: nothing.
        mouseClick(strip, 52 + 44 + 20, strip.height / 2);
        compare(expandSpy.count, 0);
        compare(playSpy.count, 0);
        mouseClick(findChild(strip, "playButton"));
        compare(playSpy.signalArguments[0][0], "m-1");
        mouseClick(findChild(strip, "callBackButton"));
        compare(callSpy.signalArguments[0][0], "+4930555123");
        // The row itself expands or collapses.
        mouseClick(findChild(row, "listRow"), 100, 20);
        compare(expandSpy.signalArguments[0][0], "m-1");
    }

    // The lower half of an expanded row, beside and between the player's controls, opens the
    // row's menu too: the mouse's only way to mark a message read or delete it.
    function test_contextMenuBesideThePlayer() {
        const list = makeList({ expandedId: "m-1" });
        const strip = findChild(rowAt(list, 0), "controls");
        tryCompare(strip, "visible", true);
        for (const x of [20, 52 + 44 + 20, strip.width - 4]) {
            mouseClick(strip, x, strip.height / 2, Qt.RightButton);
            const menu = findChild(list, "menu");
            verify(menu, "a menu at x " + x);
            tryCompare(menu, "opened", true);
            findChild(list, "menuDelete").triggered();
            compare(deleteSpy.signalArguments[deleteSpy.count - 1][0], "m-1");
            menu.close();
            tryCompare(menu, "visible", false);
        }
        compare(deleteSpy.count, 3);
        compare(expandSpy.count, 0);
        compare(playSpy.count, 0);
    }

    function test_noCallerHasNoCallBack() {
        const list = makeList({ expandedId: "m-2" });
        const strip = findChild(rowAt(list, 1), "controls");
        tryCompare(strip, "visible", true);
        compare(findChild(strip, "callBackButton").visible, false);
        compare(findChild(strip, "playButton").Accessible.name, "Play");
        compare(findChild(strip, "elapsed").text, "0:00");
        compare(findChild(strip, "total").text, "0:07");
    }

    function test_keys() {
        const list = makeList();
        const row = rowAt(list, 0);
        row.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(expandSpy.signalArguments[0][0], "m-1");
        keyClick(Qt.Key_Space);
        compare(playSpy.signalArguments[0][0], "m-1");
        keyClick(Qt.Key_Delete);
        compare(deleteSpy.signalArguments[0][0], "m-1");
        // Down moves to the next message.
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        compare(expandSpy.signalArguments[1][0], "m-2");
    }

    Component {
        id: tabStop
        Rectangle {
            width: 10
            height: 10
            activeFocusOnTab: true
        }
    }

    // The list is one Tab stop whose current row has the focus, as a screen reader is told;
    // its Press opens the row as a click does.
    function test_tabAndAccessibility() {
        const before = createTemporaryObject(tabStop, testCase);
        const list = makeList();
        const after = createTemporaryObject(tabStop, testCase);
        const view = findChild(list, "list");
        view.forceLayout();
        before.forceActiveFocus();
        keyClick(Qt.Key_Tab);
        const first = view.itemAtIndex(0);
        verify(first.activeFocus);
        compare(first.Accessible.focusable, true);
        keyClick(Qt.Key_Down);
        verify(view.itemAtIndex(1).activeFocus);
        keyClick(Qt.Key_Tab);
        verify(after.activeFocus, "Tab leaves the list");
        keyClick(Qt.Key_Backtab);
        verify(view.itemAtIndex(1).activeFocus);
        view.itemAtIndex(1).Accessible.pressAction();
        compare(expandSpy.signalArguments[0][0], "m-2");
    }

    function menuItems(menu) {
        const names = [];
        for (let i = 0; i < menu.count; ++i)
            names.push(menu.itemAt(i).objectName);
        return names;
    }

    function test_contextMenu() {
        const list = makeList();
        const row = rowAt(list, 0);
        // Made by the first right-click.
        compare(findChild(list, "menu"), null);
        mouseClick(findChild(row, "listRow"), 100, 20, Qt.RightButton);
        const menu = findChild(list, "menu");
        tryCompare(menu, "opened", true);
        compare(findChild(list, "menuRead").text, "Mark as read");
        compare(menuItems(menu), ["menuPlay", "menuRead", "menuCallBack", "", "menuDelete"]);
        // A screen reader's Press does what a click does: the item acts, the menu closes.
        findChild(list, "menuRead").Accessible.pressAction();
        compare(readSpy.signalArguments[0][0], "m-1");
        tryCompare(menu, "visible", false);
        mouseClick(findChild(row, "listRow"), 100, 20, Qt.RightButton);
        tryCompare(menu, "opened", true);
        findChild(list, "menuDelete").triggered();
        compare(deleteSpy.signalArguments[0][0], "m-1");
        menu.close();
        // A message without a caller has no "Call back", as its row has no call-back button:
        // not in the menu (a screen reader is not told that an item is disabled), so the keys
        // pass it by too.
        mouseClick(findChild(rowAt(list, 1), "listRow"), 100, 20, Qt.RightButton);
        tryCompare(menu, "opened", true);
        compare(findChild(list, "menuRead").text, "Mark as unread");
        compare(menuItems(menu), ["menuPlay", "menuRead", "", "menuDelete"]);
        const visited = [];
        for (let i = 0; i < 3; ++i) {
            keyClick(Qt.Key_Down);
            visited.push(menu.itemAt(menu.currentIndex).objectName);
        }
        compare(visited, ["menuPlay", "menuRead", "menuDelete"]);
        menu.close();
        tryCompare(menu, "visible", false);
        // Back for a message with a caller: "Call back" in its place again, where a screen
        // reader finds it too.
        mouseClick(findChild(row, "listRow"), 100, 20, Qt.RightButton);
        tryCompare(menu, "opened", true);
        compare(menuItems(menu), ["menuPlay", "menuRead", "menuCallBack", "", "menuDelete"]);
        compare(Array.from(menu.itemAt(0).parent.children).map(item => item.objectName)
                    .filter(name => name.startsWith("menu")),
                ["menuPlay", "menuRead", "menuCallBack", "menuDelete"]);
        menu.close();
        tryCompare(menu, "visible", false);
    }
}
