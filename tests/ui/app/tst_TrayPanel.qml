import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Ui.Call
import Palvox.Test.Recents
import Palvox.Test.Values
import "../Settled.js" as Settled

TestCase {
    id: testCase
    name: "TrayPanel"
    width: 300
    height: 640
    visible: true
    when: windowShown

    Component {
        id: fixtureComponent
        RecentsFixture {}
    }

    // The panel's list, as the app's tray window makes it from the session's history.
    Component {
        id: finishedComponent
        FinishedCalls {
            required property RecentsFixture calls
            sourceModel: calls.history
            limit: 5
        }
    }

    // The call history of the test (the session's history model, over calls given as the server
    // sends them), the panel's list of it and the panel made over that.
    property RecentsFixture fixture
    property FinishedCalls finished
    property Item panel

    Component {
        id: panelComponent
        TrayPanel {
            id: fake
            sessionState: SessionState.SignedIn
            registration: PhoneRegistration.Registered
            userName: "Ada Lovelace"
            userExtension: "201"
            hasActiveCall: false
            call: CallValues.call({})
            startingCall: false
            doNotDisturb: false
            // The phone begins a call start for every number it is given.
            property bool startsCall: false
            property var dialled: []
            property int callWindowRequests: 0
            property var dndRequests: []
            property var actions: []
            onDialRequested: number => { fake.dialled.push(number); fake.startingCall = fake.startsCall; }
            onCallBackRequested: remote => { fake.dialled.push(remote); fake.startingCall = fake.startsCall; }
            onCallWindowRequested: fake.callWindowRequests += 1
            onDoNotDisturbRequested: wanted => fake.dndRequests.push(wanted)
            onAnswerRequested: fake.actions.push("answer")
            onHangUpRequested: fake.actions.push("hangUp")
            onMuteRequested: muted => fake.actions.push(muted ? "mute" : "unmute")
            onOpenMainRequested: fake.actions.push("main")
            onSettingsRequested: fake.actions.push("settings")
            onQuitRequested: fake.actions.push("quit")
        }
    }

    // The panel's time counts against this clock, set by the test.
    readonly property date noon: new Date(2026, 2, 2, 12, 0, 0)
    readonly property CallClock clock: CallClock {
        now: testCase.noon
    }

    function call(fields) {
        return CallValues.call(Object.assign({ remote: "+4930123", status: PhoneActiveCall.Connected },
                                             fields));
    }

    // The server's log row of call `id` with `remote`, a minute older for each later `order` and
    // older than any call of this computer: an incoming call from the user's (extension 200)
    // point of view, or an outgoing one; answered or not.
    function logRow(id, remote, name, incoming, answered, order) {
        const start = new Date(Date.UTC(2020, 0, 6, 12) - order * 60000);
        const row = { callUuid: id, startAt: start.toISOString(), endAt: new Date(start.getTime() + 30000).toISOString() };
        if (answered)
            row.answerAt = new Date(start.getTime() + 5000).toISOString();
        if (incoming)
            Object.assign(row, { from: remote, to: "200", direction: "inbound" }, name ? { fromName: name } : {});
        else
            Object.assign(row, { from: "200", to: remote, direction: "outbound" }, name ? { toName: name } : {});
        return row;
    }

    function logRows(count) {
        const rows = [];
        for (let i = 0; i < count; ++i)
            rows.push(logRow("c" + i, String(100 + i), i === 0 ? "Grace Hopper" : "", i % 2 === 0, i !== 2, i));
        return rows;
    }

    // The history: `finishedCount` calls in the server's log and, when `inProgress`, a call of
    // this computer going on. Returns the id of the call going on.
    function fillHistory(finishedCount, inProgress) {
        fixture.setCalls(logRows(finishedCount));
        return inProgress ? fixture.addLocalCall("300", "") : "";
    }

    function init() {
        failOnWarning(/.?/);
        fixture = createTemporaryObject(fixtureComponent, testCase);
        verify(fixture);
        finished = createTemporaryObject(finishedComponent, testCase, { calls: fixture });
        verify(finished);
    }

    // The panel goes before the history its list shows (the test case destroys its objects in
    // the order they were made).
    function cleanup() {
        Settled.release(testCase, panel);
    }

    function makePanel(properties) {
        panel = createTemporaryObject(panelComponent, testCase,
                                      Object.assign({ recentCalls: finished, clock: testCase.clock }, properties || {}));
        verify(panel);
        // Columns place their children when they are polished; clicks need the places.
        Settled.settle(testCase, panel);
        return panel;
    }

    function visibleChild(panel, name) {
        const item = findChild(panel, name);
        return item !== null && item.visible;
    }

    function test_sessionStates_data() {
        return [
            { tag: "loading", state: SessionState.Loading, line: "Loading…", controls: false },
            { tag: "signed out", state: SessionState.SignedOut, line: "Not signed in", controls: false },
            { tag: "signing in", state: SessionState.SigningIn, line: "Signing in…", controls: false },
            { tag: "signed in", state: SessionState.SignedIn, line: "", controls: true },
        ];
    }

    // Not signed in shows only the header, the state line and the foot, even with a call.
    function test_sessionStates(data) {
        fillHistory(3, false);
        const panel = makePanel({ sessionState: data.state, hasActiveCall: true,
                                  call: call({ status: PhoneActiveCall.Incoming }) });
        compare(visibleChild(panel, "notSignedIn"), !data.controls);
        if (!data.controls)
            compare(findChild(panel, "stateLine").text, data.line);
        compare(visibleChild(panel, "callCard"), data.controls);
        compare(visibleChild(panel, "numberField"), data.controls);
        compare(visibleChild(panel, "recentSection"), data.controls);
        compare(visibleChild(panel, "doNotDisturb"), data.controls);
        for (const row of ["openMain", "openSettings", "quit"])
            verify(visibleChild(panel, row), row);
    }

    // The same words and dots as the main window's badge, for each of the phone's states.
    function test_registrationWords_data() {
        return [
            { tag: "registered", registration: PhoneRegistration.Registered, word: "Online", dot: Theme.green },
            { tag: "registering", registration: PhoneRegistration.Registering, word: "Connecting…", dot: Theme.orange },
            { tag: "failed", registration: PhoneRegistration.Failed, word: "Offline", dot: Theme.red },
            { tag: "off", registration: PhoneRegistration.Off, word: "Not set up", dot: Theme.muted },
        ];
    }

    function test_registrationWords(data) {
        const panel = makePanel({ registration: data.registration });
        const badge = findChild(panel, "registrationBadge");
        compare(badge.label, data.word);
        compare(badge.Accessible.name, data.word);
        compare(findChild(badge, "dot").color, data.dot);
    }

    function test_header() {
        const panel = makePanel();
        compare(findChild(panel, "userLabel").text, "Ada Lovelace · 201");
        panel.userExtension = "";
        compare(findChild(panel, "userLabel").text, "Ada Lovelace");
        panel.userName = "";
        verify(!visibleChild(panel, "userLabel"));
    }

    function test_recentsListFiveNewestFinished_data() {
        return [
            { tag: "none", count: 0, live: false, rows: 0 },
            { tag: "three", count: 3, live: false, rows: 3 },
            { tag: "eight and one in progress", count: 8, live: true, rows: 5 },
        ];
    }

    function test_recentsListFiveNewestFinished(data) {
        const live = fillHistory(data.count, data.live);
        const panel = makePanel();
        compare(visibleChild(panel, "recentSection"), data.rows > 0, "no heading without rows");
        compare(finished.count, data.rows);
        compare(fixture.history.rowCount(), data.count + (data.live ? 1 : 0));
        verify(findChild(panel, "recent-" + live) === null, "the call in progress is not listed");
        for (let i = 0; i < 8; ++i)
            compare(findChild(panel, "recent-c" + i) !== null, i < data.rows, "row " + i);
        if (data.rows > 2) {
            compare(findChild(panel, "recent-c0").displayName, "Grace Hopper");
            compare(findChild(panel, "recent-c1").displayName, "101", "the number without a name");
            verify(findChild(panel, "recent-c2").missed);
            // Only the direction icon of a missed call is red, not its name.
            compare(findChild(findChild(panel, "recent-c2"), "direction").color, Theme.red);
            compare(findChild(findChild(panel, "recent-c2"), "name").color, Theme.textPrimary);
            verify(!findChild(panel, "recent-c1").missed);
        }
    }

    function test_recentsFollowTheHistory() {
        fillHistory(5, false);
        const panel = makePanel();
        compare(finished.count, 5);
        // A call going on is never shown and pushes nothing out.
        const failing = fixture.addLocalCall("555", "");
        verify(findChild(panel, "recent-" + failing) === null);
        verify(findChild(panel, "recent-c4") !== null);
        // Once it has failed it is the newest finished call; the oldest goes.
        fixture.finishLocalCall(failing, "busy");
        compare(finished.count, 5);
        tryVerify(() => findChild(panel, "recent-" + failing) !== null);
        tryVerify(() => findChild(panel, "recent-c4") === null);
        verify(findChild(panel, "recent-c3") !== null);
        // The server's newest page after a call: a new call at the top pushes the next one out.
        fixture.reloadCalls([logRow("new", "556", "", false, true, -1)].concat(logRows(5)));
        compare(finished.count, 5);
        tryVerify(() => findChild(panel, "recent-new") !== null);
        tryVerify(() => findChild(panel, "recent-c3") === null);
        verify(findChild(panel, "recent-" + failing) !== null);
    }

    function test_callCard_data() {
        return [
            { tag: "incoming", call: { status: PhoneActiveCall.Incoming, remoteName: "Grace", hasRemoteName: true },
              name: "Grace", status: "Incoming call", first: "answer", second: "decline",
              clicks: ["answer", "hangUp"] },
            { tag: "connected muted", call: { status: PhoneActiveCall.Connected, muted: true, hasConnectedAt: true,
                                              connectedAt: new Date(noon.getTime() - 75000) },
              name: "+4930123", status: "1:15", first: "unmute", second: "end",
              clicks: ["unmute", "hangUp"] },
            { tag: "connected", call: { status: PhoneActiveCall.Connected, hasConnectedAt: true,
                                        connectedAt: new Date(noon.getTime() - 3723000) },
              name: "+4930123", status: "1:02:03", first: "mute", second: "end",
              clicks: ["mute", "hangUp"] },
            { tag: "on hold", call: { status: PhoneActiveCall.Connected, held: true, connectedAt: noon },
              name: "+4930123", status: "On hold", first: "mute", second: "end", clicks: ["mute", "hangUp"] },
            { tag: "transferring beats held", call: { status: PhoneActiveCall.Connected, held: true, transferring: true },
              name: "+4930123", status: "Transferring…", first: "mute", second: "end", clicks: ["mute", "hangUp"] },
            { tag: "ringing", call: { status: PhoneActiveCall.Ringing, held: true },
              name: "+4930123", status: "Ringing…", first: "mute", second: "end", clicks: ["mute", "hangUp"] },
            { tag: "calling", call: { status: PhoneActiveCall.Calling },
              name: "+4930123", status: "Calling…", first: "mute", second: "end", clicks: ["mute", "hangUp"] },
            { tag: "connected without a connect time", call: { status: PhoneActiveCall.Connected },
              name: "+4930123", status: "", first: "mute", second: "end", clicks: ["mute", "hangUp"] },
        ];
    }

    function test_callCard(data) {
        const panel = makePanel({ hasActiveCall: true, call: call(data.call) });
        verify(visibleChild(panel, "callCard"));
        compare(findChild(panel, "callerName").text, data.name);
        compare(findChild(panel, "callStatus").text, data.status);
        mouseClick(findChild(panel, data.first));
        mouseClick(findChild(panel, data.second));
        compare(panel.actions, data.clicks);
        // A click elsewhere on the card shows the call; so does Return once Tab reached it.
        mouseClick(findChild(panel, "callCard"), 20, 10);
        compare(panel.callWindowRequests, 1);
        const card = findChild(panel, "showCall");
        card.forceActiveFocus(Qt.TabFocusReason);
        verify(card.visualFocus);
        keyClick(Qt.Key_Return);
        compare(panel.callWindowRequests, 2);
        compare(card.Accessible.role, Accessible.Button);
    }

    function test_dialButtonNeedsARegisteredIdlePhone_data() {
        return [
            { tag: "registered, idle", registration: PhoneRegistration.Registered, active: false, enabled: true },
            { tag: "registering", registration: PhoneRegistration.Registering, active: false, enabled: false },
            { tag: "failed", registration: PhoneRegistration.Failed, active: false, enabled: false },
            { tag: "in a call", registration: PhoneRegistration.Registered, active: true, enabled: false },
        ];
    }

    function test_dialButtonNeedsARegisteredIdlePhone(data) {
        fillHistory(2, false);
        const panel = makePanel({ registration: data.registration, hasActiveCall: data.active, call: call({}) });
        const field = findChild(panel, "numberField");
        field.text = "201";
        compare(findChild(panel, "dialButton").enabled, data.enabled);
        compare(findChild(panel, "recent-c0").callEnabled, data.enabled);
        // The row's call button stays in its place, disabled while the panel cannot dial.
        const rowButton = findChild(findChild(panel, "recent-c0"), "callButton");
        verify(rowButton.visible);
        compare(rowButton.enabled, data.enabled);
        field.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(panel.dialled.length, data.enabled ? 1 : 0);
        if (!data.enabled)
            compare(field.text, "201", "the text stays");
    }

    // The field is emptied only once the call has started; the button spins meanwhile.
    // Opened, the panel takes what is typed (its window hands it the keyboard).
    function test_dialFlow() {
        const panel = makePanel();
        panel.startsCall = true;
        const field = findChild(panel, "numberField");
        panel.takeKeyboard();
        for (const c of "  201 ")
            keyClick(c);
        keyClick(Qt.Key_Return);
        compare(panel.dialled, ["201"]);
        compare(field.text, "  201 ", "kept until the call has started");
        verify(findChild(panel, "dialButton").busy);
        panel.call = call({ status: PhoneActiveCall.Calling });
        panel.hasActiveCall = true;
        panel.startingCall = false;
        compare(field.text, "");
        verify(!findChild(panel, "dialButton").busy);
        compare(panel.callWindowRequests, 1);
    }

    function test_failedDialKeepsTheText() {
        const panel = makePanel();
        panel.startsCall = true;
        const field = findChild(panel, "numberField");
        field.text = "+49 30 123";
        mouseClick(findChild(panel, "dialButton"));
        compare(panel.dialled, ["+4930123"]);
        panel.startingCall = false;   // the start ended without a call
        compare(field.text, "+49 30 123");
        verify(!findChild(panel, "dialButton").busy);
        compare(panel.callWindowRequests, 0);
        // Placing no call start at all ends the dialling at once.
        panel.startsCall = false;
        mouseClick(findChild(panel, "dialButton"));
        compare(panel.dialled.length, 2);
        compare(panel.dialing, TrayPanel.None);
    }

    function test_refusesWhatIsNotANumber_data() {
        return [
            { tag: "letters", text: "hello" },
            { tag: "a sentence with digits", text: "call 201 now" },
        ];
    }

    function test_refusesWhatIsNotANumber(data) {
        const panel = makePanel();
        const field = findChild(panel, "numberField");
        field.text = data.text;
        field.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(panel.dialled.length, 0);
        compare(field.text, data.text);
        verify(visibleChild(panel, "dialRefusal"));
        keyClick(Qt.Key_Backspace);
        verify(!visibleChild(panel, "dialRefusal"), "editing clears the message");
    }

    function test_onlySpacesDialNothing() {
        const panel = makePanel();
        const field = findChild(panel, "numberField");
        field.text = "   ";
        verify(!findChild(panel, "dialButton").enabled);
        field.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(panel.dialled.length, 0);
        compare(field.text, "   ");
    }

    function test_recentCallBackSpinsOnlyItsRow() {
        fillHistory(3, false);
        const panel = makePanel();
        panel.startsCall = true;
        findChild(panel, "numberField").text = "42";
        mouseClick(findChild(findChild(panel, "recent-c1"), "callButton"));
        compare(panel.dialled, ["101"]);
        verify(findChild(panel, "recent-c1").busy);
        verify(!findChild(panel, "recent-c0").busy);
        verify(!findChild(panel, "dialButton").busy);
        compare(findChild(panel, "numberField").text, "42", "the field keeps its text");
        panel.call = call({ status: PhoneActiveCall.Calling });
        panel.hasActiveCall = true;
        panel.startingCall = false;
        verify(!findChild(panel, "recent-c1").busy);
        compare(panel.callWindowRequests, 1);
        compare(findChild(panel, "numberField").text, "42");
    }

    // A call start the panel did not begin spins nothing and opens nothing.
    function test_foreignCallStartIsIgnored() {
        const panel = makePanel();
        panel.startingCall = true;
        verify(!findChild(panel, "dialButton").busy);
        panel.call = call({});
        panel.hasActiveCall = true;
        panel.startingCall = false;
        compare(panel.callWindowRequests, 0);
    }

    function test_doNotDisturbSpringsBackWhenRefused() {
        const panel = makePanel();
        const toggle = findChild(panel, "doNotDisturb");
        mouseClick(toggle);
        compare(panel.dndRequests, [true]);
        compare(toggle.checked, false, "shows what the server holds");
        // Accepted: the user's value changes and the switch follows.
        panel.doNotDisturb = true;
        compare(toggle.checked, true);
        mouseClick(toggle);
        compare(panel.dndRequests, [true, false]);
        compare(toggle.checked, true);
        panel.doNotDisturb = false;
        compare(toggle.checked, false);
    }

    function test_errorBanner() {
        const panel = makePanel({ errorText: "The call could not be transferred." });
        verify(visibleChild(panel, "errorBanner"));
        let dismissed = 0;
        panel.errorDismissed.connect(() => dismissed += 1);
        mouseClick(findChild(panel, "dismissError"));
        compare(dismissed, 1);
        panel.errorText = "";
        verify(!visibleChild(panel, "errorBanner"));
    }

    function test_footRowsAndShortcuts() {
        const panel = makePanel();
        compare(findChild(findChild(panel, "quit"), "shortcutHint").text, "Ctrl+Q");
        mouseClick(findChild(panel, "openMain"));
        mouseClick(findChild(panel, "openSettings"));
        mouseClick(findChild(panel, "quit"));
        findChild(panel, "numberField").forceActiveFocus();
        keyClick(Qt.Key_O, Qt.ControlModifier);
        keyClick(Qt.Key_Comma, Qt.ControlModifier);
        keyClick(Qt.Key_Q, Qt.ControlModifier);
        compare(panel.actions, ["main", "settings", "quit", "main", "settings", "quit"]);
    }
}
