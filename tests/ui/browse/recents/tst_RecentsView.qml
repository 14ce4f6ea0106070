import QtQuick
import QtTest
import Palvox.Ui
import Palvox.Ui.Browse
import Palvox.Test.Recents
import "../../Settled.js" as Settled

// The recents screen over the app's RecentsModel (calls given as the server sends them) and
// history state set by the test.
TestCase {
    id: testCase
    name: "RecentsView"
    when: windowShown
    width: 480
    height: 400
    visible: true

    // A call from `remote` that nobody answered, a minute older for each later `order`; `extra`
    // sets or overrides the server's fields.
    function call(id, remote, order, extra) {
        const r = {
            callUuid: id, from: remote, to: "200", direction: "inbound",
            startAt: new Date(Date.UTC(2026, 11, 14, 12, 0) - (order ?? 0) * 60000).toISOString()
        };
        for (const key in extra)
            r[key] = extra[key];
        return r;
    }

    function calls(count, from) {
        const out = [];
        for (let i = from ?? 0; i < (from ?? 0) + count; ++i)
            out.push(call("c" + i, "2" + String(i).padStart(2, "0"), i, { fromName: "Caller " + i }));
        return out;
    }

    Component {
        id: fixtureComponent
        RecentsFixture {}
    }

    Component {
        id: viewComponent

        RecentsView {
            property int reloads: 0
            property int loadMores: 0
            property var dialled: []

            width: parent.width
            height: parent.height
            loading: false
            hasLoaded: true
            lastError: ""
            onReloadRequested: reloads++
            onLoadMoreRequested: loadMores++
            onCallRequested: number => dialled.push(number)
        }
    }

    // The fixture of the last view made, to add pages to, and that view.
    property RecentsFixture fixture
    property Item view

    function makeView(entries, props) {
        fixture = createTemporaryObject(fixtureComponent, testCase);
        fixture.setCalls(entries);
        const p = { model: fixture.model };
        for (const key in props)
            p[key] = props[key];
        const made = createTemporaryObject(viewComponent, testCase, p);
        verify(made !== null);
        view = made;
        return made;
    }

    function find(view, name) {
        return findChild(view, name);
    }

    // The failure, "No calls yet" and the banner are made only once they come.
    function shown(view, name) {
        return Settled.shown(testCase, view, name);
    }

    // Rows placed and the end checked: the list has no layout pending and its paging check,
    // which each placed row starts, has run. A request for the next page comes before this.
    function pagingChecked(view) {
        const list = findChild(view, "list");
        const check = findChild(view, "pagingCheck");
        tryVerify(() => !isPolishScheduled(list) && !check.running, 10000);
    }

    function init() {
        failOnWarning(/.?/);
    }

    // The view goes before the fixture that owns its model: the test case destroys its objects
    // in the order they were made, and a model that goes first leaves the list cancelling rows
    // it was still making.
    function cleanup() {
        Settled.release(testCase, view);
    }

    // Every row of the screen's state table.
    function test_states_data() {
        return [
            { tag: "nothing, failed", rows: 0, hasLoaded: false, lastError: "down", loading: false,
              content: "error", banner: false, progress: false },
            { tag: "nothing, retrying", rows: 0, hasLoaded: false, lastError: "down", loading: true,
              content: "loading", banner: false, progress: false },
            { tag: "nothing, first load", rows: 0, hasLoaded: false, lastError: "", loading: true,
              content: "loading", banner: false, progress: false },
            { tag: "nothing, not yet asked", rows: 0, hasLoaded: false, lastError: "", loading: false,
              content: "loading", banner: false, progress: false },
            { tag: "loaded empty", rows: 0, hasLoaded: true, lastError: "", loading: false,
              content: "empty", banner: false, progress: false },
            { tag: "loaded empty, failed since", rows: 0, hasLoaded: true, lastError: "down",
              loading: false, content: "empty", banner: false, progress: false },
            { tag: "saved rows, failed", rows: 3, hasLoaded: false, lastError: "down", loading: false,
              content: "list", banner: true, progress: false },
            { tag: "rows, loading", rows: 3, hasLoaded: true, lastError: "down", loading: true,
              content: "list", banner: false, progress: true },
            { tag: "rows", rows: 3, hasLoaded: true, lastError: "", loading: false,
              content: "list", banner: false, progress: false }
        ];
    }

    function test_states(data) {
        const view = makeView(calls(data.rows), { hasLoaded: data.hasLoaded,
                                                 lastError: data.lastError, loading: data.loading });
        compare(view.content, data.content);
        compare(find(view, "skeleton").visible, data.content === "loading");
        compare(shown(view, "loadError"), data.content === "error");
        compare(shown(view, "emptyState"), data.content === "empty");
        compare(find(view, "list").visible, data.content === "list");
        if (data.content === "error")
            compare(findChild(find(view, "loadError"), "message").text, "down");
        if (data.content === "list") {
            compare(shown(view, "staleBanner"), data.banner);
            compare(find(view, "progressRow").visible, data.progress);
        }
        // Shown: the newest page is asked for once.
        compare(view.reloads, 1);
    }

    // A screen opened on rows makes none of the states it does not show; one made stays made
    // and follows the state: the failure hides when rows come, the banner pushes the list down
    // while the last load failed and goes when a load runs.
    function test_statesMadeWhenTheyCome() {
        const view = makeView(calls(3), { hasLoaded: true });
        wait(0);
        for (const name of ["loadError", "emptyState", "staleBanner"])
            compare(find(view, name), null, name);

        view.lastError = "down";
        verify(shown(view, "staleBanner"));
        const list = find(view, "list");
        const banner = find(view, "staleBanner");
        tryVerify(() => list.y >= banner.y + banner.height && banner.height > 0);
        view.loading = true;
        verify(!banner.visible);
        compare(list.y, 0);

        const failed = makeView([], { hasLoaded: false, lastError: "down" });
        verify(shown(failed, "loadError"));
        const error = find(failed, "loadError");
        fixture.setCalls(calls(2));
        failed.hasLoaded = true;
        failed.lastError = "";
        compare(failed.content, "list");
        verify(!error.visible);
        compare(find(failed, "loadError"), error);
    }

    // "Try again", the banner and Ctrl+R each reload.
    function test_retries() {
        const failed = makeView([], { hasLoaded: false, lastError: "down" });
        verify(shown(failed, "loadError"));
        mouseClick(findChild(find(failed, "loadError"), "tryAgain"));
        compare(failed.reloads, 2);
        failed.destroy();
        wait(0);

        const stale = makeView(calls(2), { hasLoaded: true, lastError: "down" });
        verify(shown(stale, "staleBanner"));
        mouseClick(findChild(find(stale, "staleBanner"), "banner"));
        compare(stale.reloads, 2);
        keySequence("Ctrl+R");
        compare(stale.reloads, 3);
    }

    // Scrolling to the end asks for the next page exactly once, however often the last row
    // shows; the next page's last row asks again; a reload lets the same row ask again.
    function test_pagingAtTheEnd() {
        const view = makeView(calls(50));
        const list = find(view, "list");
        pagingChecked(view);
        compare(view.loadMores, 0);

        list.positionViewAtEnd();
        tryCompare(view, "loadMores", 1);
        list.positionViewAtBeginning();
        list.positionViewAtEnd();
        list.contentY -= 20;
        list.positionViewAtEnd();
        pagingChecked(view);
        compare(view.loadMores, 1);

        // The next page arrives: its last row is not in view until scrolled to.
        fixture.appendCalls(calls(49, 50));
        pagingChecked(view);
        compare(view.loadMores, 1);
        list.positionViewAtEnd();
        tryCompare(view, "loadMores", 2);

        // Nothing came (a failed page): the end asks no more until the user reloads.
        list.positionViewAtBeginning();
        list.positionViewAtEnd();
        pagingChecked(view);
        compare(view.loadMores, 2);
        keySequence("Ctrl+R");
        list.positionViewAtBeginning();
        list.positionViewAtEnd();
        tryCompare(view, "loadMores", 3);
    }

    // A list shorter than the screen shows its last row at once: one request.
    function test_shortListAsksOnce() {
        const view = makeView(calls(2));
        tryCompare(view, "loadMores", 1);
        pagingChecked(view);
        compare(view.loadMores, 1);
    }

    // The call button, a double click, the context menu and Return call the row's number back,
    // written as dialable; a row without a number has nothing to call.
    function test_callBack() {
        const view = makeView([
            call("a", "+49 (30) 555-123", 0),
            call("b", "   ", 1),
            call("c", "201", 2)
        ]);
        Settled.settle(testCase, view);
        const a = find(view, "call-a");
        const b = find(view, "call-b");
        const c = find(view, "call-c");

        mouseClick(findChild(a, "callButton"));
        compare(view.dialled, ["+4930555123"]);
        mouseDoubleClickSequence(c, 60, c.height / 2);
        compare(view.dialled, ["+4930555123", "201"]);

        compare(findChild(b, "callButton").visible, false);
        mouseDoubleClickSequence(b, 60, b.height / 2);
        b.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(view.dialled.length, 2);

        c.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(view.dialled, ["+4930555123", "201", "201"]);

        mouseClick(a, 60, a.height / 2, Qt.RightButton);
        const menu = findChild(a, "contextMenu");
        tryCompare(menu, "opened", true);
        mouseClick(menu.itemAt(0));
        compare(view.dialled, ["+4930555123", "201", "201", "+4930555123"]);
    }

    Component {
        id: tabStop
        Rectangle {
            width: 10
            height: 10
            activeFocusOnTab: true
        }
    }

    // Whether the row lies wholly within the list's visible part.
    function inView(list, row) {
        const top = row.mapToItem(list, 0, 0).y;
        return top >= 0 && top + row.height <= list.height;
    }

    // The list is one Tab stop: Tab comes to its current row and goes on past the list, arrows
    // move from row to row, and the row with the focus is in view, also when Shift+Tab brings
    // the focus back after the list was scrolled away from it. Return and a screen reader's
    // Press call the row back.
    function test_keyboard() {
        const before = createTemporaryObject(tabStop, testCase);
        const view = makeView(calls(30));
        const after = createTemporaryObject(tabStop, testCase);
        Settled.settle(testCase, view);
        const list = find(view, "list");
        before.forceActiveFocus();

        keyClick(Qt.Key_Tab);
        verify(find(view, "call-c0").activeFocus);
        keyClick(Qt.Key_Tab);
        verify(after.activeFocus, "Tab leaves the list");
        keyClick(Qt.Key_Backtab);
        verify(find(view, "call-c0").activeFocus);

        for (let i = 0; i < 20; ++i)
            keyClick(Qt.Key_Down);
        let row = find(view, "call-c20");
        verify(row.activeFocus);
        tryVerify(() => inView(list, row), 5000, "the focused row scrolled into view");

        keyClick(Qt.Key_Tab);
        verify(after.activeFocus);
        list.positionViewAtBeginning();
        verify(!inView(list, row));
        keyClick(Qt.Key_Backtab);
        verify(row.activeFocus);
        tryVerify(() => inView(list, row), 5000, "the row coming back into view");

        keyClick(Qt.Key_Return);
        compare(view.dialled, ["220"]);
        row.Accessible.pressAction();
        compare(view.dialled, ["220", "220"]);
        compare(row.Accessible.focusable, true);

        keyClick(Qt.Key_End);
        row = find(view, "call-c29");
        verify(row.activeFocus);
        tryVerify(() => inView(list, row), 5000, "the last row in view");
        keyClick(Qt.Key_Home);
        verify(find(view, "call-c0").activeFocus);
    }

    // The row's spinner shows while the call it started is set up, on that row only.
    function test_callingSpinner() {
        const view = makeView([call("a", "201", 0), call("b", "202", 1)]);
        Settled.settle(testCase, view);
        mouseClick(findChild(find(view, "call-a"), "callButton"));
        view.startingCall = true;
        compare(find(view, "call-a").calling, true);
        compare(find(view, "call-b").calling, false);
        view.startingCall = false;
        compare(find(view, "call-a").calling, false);
    }

    // What a row shows for a missed call with voicemail, an answered call, an unknown date.
    function test_rowLook() {
        const view = makeView([
            call("m", "201", 0, { fromName: "Ben", voicemail: true }),
            call("o", "200", 1, { to: "202", direction: "outbound", startAt: "not a date",
                                  answerAt: "2026-12-14T11:00:00Z", endAt: "2026-12-14T11:01:05Z" })
        ]);
        Settled.settle(testCase, view);
        const missed = findChild(find(view, "call-m"), "title");
        compare(missed.color, Theme.red);
        compare(missed.text, "Ben");
        compare(findChild(find(view, "call-m"), "subtitle").text, "201 · Missed · Mailbox");
        verify(findChild(find(view, "call-m"), "voicemailBadge").visible);
        verify(findChild(find(view, "call-m"), "date").visible);
        compare(findChild(find(view, "call-m"), "subtitleIcon").Accessible.name, "Incoming");

        const out = find(view, "call-o");
        compare(findChild(out, "title").color, Theme.textPrimary);
        compare(findChild(out, "subtitle").text, "1:05");
        compare(findChild(out, "voicemailBadge").visible, false);
        compare(findChild(out, "date").visible, false);
        compare(findChild(out, "subtitleIcon").name, "phone-outgoing");
        compare(findChild(out, "subtitleIcon").Accessible.name, "Outgoing");
    }

    // Names come from outside (the server's log, a caller's SIP headers): a row draws them
    // without bidirectional controls, which would show a caller's name reversed, and bounded in
    // length, however long the server made them.
    function test_namesFromOutside() {
        const huge = "n".repeat(1024 * 1024);
        const view = makeView([
            call("r", "201", 0, { fromName: "\u202Eecila" }),
            call("i", "\u2067+15550101\u2069", 1),
            call("l", "202", 2, { fromName: huge })
        ]);
        Settled.settle(testCase, view);
        compare(findChild(find(view, "call-r"), "title").text, "ecila");
        compare(findChild(find(view, "call-i"), "title").text, "+15550101");
        compare(findChild(find(view, "call-l"), "title").text, "n".repeat(1024));
    }
}
