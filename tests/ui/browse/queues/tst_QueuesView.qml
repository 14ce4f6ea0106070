import QtQuick
import QtTest
import Palvox.Ui.Browse
import Palvox.Test.Queues
import "../../Settled.js" as Settled

// The queues screen over the session's membership model and Live's board model, filled as the
// development PBX's queues would fill them (with waiting times added), each card following its
// own queue's row. Its pictures come from here too.
TestCase {
    id: testCase
    name: "QueuesView"
    width: 520
    height: 700
    visible: true
    when: windowShown

    QueuesFixture {
        id: fixture
    }

    Component {
        id: viewComponent
        QueuesView {
            width: 520
            height: 700
            me: "u-anna"
        }
    }

    // The screen in a window of its own, as the main window holds it.
    Component {
        id: windowComponent
        Window {
            width: 520
            height: 700
            visible: true
            readonly property QueuesView view: windowView
            QueuesView {
                id: windowView
                anchors.fill: parent
                memberships: fixture.memberships
                boards: fixture.boards
                me: "u-anna"
            }
        }
    }

    readonly property var memberships: [
        { id: "q-support", name: "Support queue", loggedIn: true, paused: false, waiting: 3 },
        { id: "q-sales", name: "Sales queue", loggedIn: true, paused: true, waiting: 0 },
        { id: "q-billing", name: "Billing queue", loggedIn: false, paused: true, waiting: 4 }
    ]

    SignalSpy { id: reloadSpy; signalName: "reloadRequested" }
    SignalSpy { id: loginSpy; signalName: "loggedInChangeRequested" }
    SignalSpy { id: pauseSpy; signalName: "pausedChangeRequested" }

    function boards() {
        const now = Date.now();
        return [{
            id: "q-support", name: "Support queue",
            waiting: [
                { callId: "w2", from: "+49305550002", position: 2, state: "waiting",
                  since: String(now - 65000) },
                { callId: "w1", from: "+49305550001", position: 1, state: "offering",
                  agent: "Anna Berg", since: String(now - 247000) },
                { callId: "w3", position: 3, state: "waiting", since: "nan" }
            ],
            agents: [
                { userId: "u-anna", name: "Anna Berg", state: "ringing" },
                { userId: "u-ben", name: "Ben Ode", state: "paused" },
                { userId: "u-chloe", name: "Chloe Lin", state: "napping" }
            ]
        }, {
            id: "q-sales", name: "Sales queue", waiting: [],
            agents: [{ userId: "u-jurgen", name: "Jürgen Maas", state: "available" }]
        }];
    }

    // The view of the test: it goes before the next test changes the fixture's models.
    property Item view

    // `boards` as the feed sends them, put in the fixture's model for the view.
    function make(props) {
        fixture.setBoards(props.boards);
        if (props.memberships !== undefined)
            fixture.setMemberships(props.memberships);
        const view = createTemporaryObject(viewComponent, testCase,
                                           { memberships: fixture.memberships,
                                             boards: fixture.boards });
        reloadSpy.target = view;
        loginSpy.target = view;
        pauseSpy.target = view;
        testCase.view = view;
        return view;
    }

    function card(view, index) {
        const list = findChild(view, "cards");
        list.positionViewAtIndex(index, ListView.Beginning);
        return list.itemAtIndex(index);
    }

    function init() {
        failOnWarning(/.?/);
        fixture.setMemberships(memberships);
        reloadSpy.clear();
        loginSpy.clear();
        pauseSpy.clear();
    }

    function cleanup() {
        Settled.release(testCase, view);
    }

    function test_emptyShowsThePlaceholder() {
        const view = make({ memberships: [], boards: [] });
        verify(findChild(view, "empty").visible);
        tryCompare(reloadSpy, "count", 1);
        verify(!findChild(view, "tick").running);
    }

    function test_cardsWithBoards() {
        const view = make({ boards: boards() });
        verify(!findChild(view, "empty").visible);
        const support = card(view, 0);
        compare(support.name, "Support queue");
        verify(/^3 waiting · longest 4:0[7-9]$/.test(findChild(support, "summary").text),
               findChild(support, "summary").text);
        // Queue order, the offered agent, a caller whose time does not parse has no timer.
        const first = findChild(support, "waiting-0");
        compare(findChild(first, "caller").text, "+49305550001");
        compare(findChild(first, "offeredTo").text, "→ Anna Berg");
        verify(findChild(first, "timer").visible);
        const third = findChild(support, "waiting-2");
        compare(findChild(third, "caller").text, "Unknown caller");
        verify(!findChild(third, "timer").visible);
        verify(!findChild(findChild(support, "waiting-1"), "offeredTo").visible);
        // Agents: the user is "You", an unknown state reads "Logged out".
        compare(findChild(findChild(support, "agent-u-anna"), "name").text, "You");
        compare(findChild(support, "agent-u-chloe").Accessible.description, "Logged out");
        // The timers run on the one shared tick while someone waits.
        verify(findChild(view, "tick").running);
        const before = findChild(first, "timer").text;
        tryVerify(() => findChild(first, "timer").text !== before, 3000);
        view.visible = false;
        verify(!findChild(view, "tick").running);
    }

    // Only the waiting times on screen follow the clock: rows scrolled out of the list's view,
    // and the summaries of cards out of it, are left alone until they come back, showing the
    // time at once then.
    function test_onlyTimesOnScreenFollowTheClock() {
        const now = Date.now();
        const many = boards();
        many[0].waiting = [];
        for (let i = 1; i <= 60; ++i)
            many[0].waiting.push({ callId: "m" + i, from: "+4930555" + i, position: i,
                                   state: "waiting", since: String(now - i * 1000) });
        many[1].waiting = [{ callId: "s1", from: "+49305559999", position: 1, state: "waiting",
                             since: String(now - 9000) }];
        const view = make({ boards: many });
        // The test moves the clock itself.
        findChild(view, "tick").stop();
        const list = findChild(view, "cards");
        // The next card is made, out of the view.
        list.cacheBuffer = 4000;
        const support = card(view, 0);
        // Cards beyond the view are made in the background.
        tryVerify(() => list.itemAtIndex(1) !== null);
        const sales = list.itemAtIndex(1);
        const top = findChild(support, "waiting-0");
        const below = findChild(support, "waiting-59");
        const shownBefore = findChild(top, "timer").text;
        const hiddenBefore = findChild(below, "timer").text;
        // Made off screen, a row still has its time.
        compare(hiddenBefore, QueueText.elapsed(below.modelData.start, view.now));
        const salesBefore = findChild(sales, "summary").text;
        // A tick a minute on.
        view.now += 60000;
        verify(findChild(top, "timer").text !== shownBefore);
        compare(findChild(below, "timer").text, hiddenBefore);
        compare(findChild(sales, "summary").text, salesBefore);
        // Scrolled into view, the row shows the clock's time.
        list.positionViewAtIndex(1, ListView.End);
        compare(findChild(below, "timer").text,
                QueueText.elapsed(below.modelData.start, view.now));
        compare(findChild(sales, "summary").text,
                QueueText.summary(sales.board, sales.waiting, view.now));
    }

    // Nothing ticks while the window is closed (to the tray): the waiting times go on from
    // the clock when it shows again.
    function test_noTickWhileTheWindowIsHidden() {
        fixture.setBoards(boards());
        const window = createTemporaryObject(windowComponent, testCase);
        const tick = findChild(window.view, "tick");
        tryVerify(() => tick.running);
        window.visible = false;
        verify(!tick.running);
        window.visible = true;
        tryVerify(() => tick.running);
    }

    function test_emptyBoardBeatsTheMembership() {
        const view = make({ boards: boards() });
        const sales = card(view, 1);
        compare(findChild(sales, "summary").text, "Nobody waiting");
        verify(!findChild(sales, "waitingList").visible);
        compare(findChild(sales, "pauseText").text, "Paused: no queue calls");
        compare(findChild(sales, "pauseButton").text, "Resume");
    }

    // Without a board the membership counts; logged out hides the pause row.
    function test_cardWithoutBoard() {
        const view = make({ boards: boards() });
        const billing = card(view, 2);
        compare(findChild(billing, "summary").text, "4 waiting");
        verify(!findChild(billing, "pauseRow").visible);
        verify(!findChild(billing, "agents").visible);
        verify(!findChild(billing, "loginSwitch").checked);
    }

    function test_switchAsksAndSpringsBack_data() {
        return [
            { tag: "click", key: 0 },
            { tag: "Space, after Tab", key: Qt.Key_Space },
        ];
    }

    // The switch asks and springs back until the agent state follows; the keyboard works it
    // as the pointer does, with the focus ring shown.
    function test_switchAsksAndSpringsBack(data) {
        const view = make({ boards: boards() });
        const support = card(view, 0);
        const toggle = findChild(support, "loginSwitch");
        if (data.key) {
            toggle.forceActiveFocus(Qt.TabFocusReason);
            verify(toggle.visualFocus);
            keyClick(data.key);
        } else {
            mouseClick(toggle);
            verify(toggle.activeFocus && !toggle.visualFocus);
        }
        compare(loginSpy.count, 1);
        compare(loginSpy.signalArguments[0][0], "q-support");
        compare(loginSpy.signalArguments[0][1], false);
        verify(toggle.checked);
        fixture.setAgentState("q-support", false, false);
        verify(!toggle.checked);
        verify(!findChild(support, "pauseRow").visible);
    }

    function test_pauseAsksForTheOpposite() {
        const view = make({ boards: boards() });
        mouseClick(findChild(card(view, 0), "pauseButton"));
        compare(pauseSpy.count, 1);
        compare(pauseSpy.signalArguments[0][0], "q-support");
        compare(pauseSpy.signalArguments[0][1], true);
    }

    function test_reloadButton() {
        const view = make({ boards: [] });
        tryCompare(reloadSpy, "count", 1);
        mouseClick(findChild(view, "reload"));
        compare(reloadSpy.count, 2);
    }

    // A board that changes, comes or goes redraws its own card; the others keep theirs.
    function test_cardsFollowTheirBoards() {
        const view = make({ boards: boards() });
        const support = card(view, 0);
        const sales = card(view, 1);
        const supportBoard = support.board;
        const sales2 = boards()[1];
        // Five seconds before the view's clock, which ticks once a second.
        sales2.waiting = [{ callId: "w9", from: "+49305550009", position: 1, state: "waiting",
                            since: String(view.now - 5000) }];
        fixture.setBoard(sales2);
        compare(findChild(sales, "summary").text, "1 waiting · longest 0:05");
        verify(support.board === supportBoard);
        fixture.removeBoard("q-sales");
        compare(findChild(sales, "summary").text, "Nobody waiting");
        verify(support.board === supportBoard);
        // Nobody waits once the support queue's callers are gone: the clock stops.
        const support2 = boards()[0];
        support2.waiting = [];
        fixture.setBoard(support2);
        verify(!findChild(view, "tick").running);
        compare(findChild(support, "summary").text, "Nobody waiting");
    }

    // Saved only when the run asks for pictures (KQ_PICTURES_DIR), once per palette: callers
    // waiting (one offered to an agent, one without a time), a paused queue with nobody
    // waiting, a queue the user is logged out of without a board; and no queues at all.
    function test_pictures() {
        if (fixture.picturesDir === "")
            skip("no pictures asked for");
        const all = boards();
        all[0].agents = all[0].agents.concat([
            { userId: "u-dan", name: "Dan Eze", state: "on_call" },
            { userId: "u-eve", name: "Eve Falk", state: "available" },
            { userId: "u-fay", name: "Fay Gao", state: "wrap_up" },
            { userId: "u-gus", name: "Gus Holm", state: "unreachable" }
        ]);
        const shots = [["queues", all, memberships], ["queues-empty", [], []]];
        for (const [name, list, memberships] of shots) {
            const view = make({ boards: list, memberships: memberships });
            Settled.settle(testCase, view);
            grabImage(view).save(fixture.picturesDir + "/" + name + "-" + fixture.scheme + ".png");
            Settled.release(testCase, view);
        }
    }
}
