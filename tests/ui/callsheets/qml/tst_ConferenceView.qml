import QtQuick
import QtTest
import Palvox.Ui.Call
import Palvox.Test.CallSheets

// The roster as the feed sends it: Änna (the signed-in user) joined last, Ben is muted and
// talking on a fair line, an outside caller has no join time, no user and no quality.
TestCase {
    id: testCase
    name: "ConferenceView"
    width: 380
    height: 420
    when: windowShown
    visible: true

    readonly property var roster: ({
        id: "conf-a",
        locked: true,
        hostUserId: "u-anna",
        participants: [
            { id: "p-ben", party: { number: "202", name: "Ben Okafor", userId: "u-ben" },
              joinedAt: "2026-12-15T10:00:00Z", muted: true, talking: true,
              quality: { level: "fair" } },
            { id: "p-anna", party: { number: "201", name: "Änna Lindqvist", userId: "u-anna" },
              joinedAt: "2026-12-15T10:05:00Z", muted: false, talking: false,
              quality: { level: "good" } },
            { id: "p-out", party: { number: "+4930555123" }, muted: false, talking: false }
        ]
    })

    Component {
        id: viewComponent
        ConferenceView {
            width: 340
            directory: Fixtures.directory
            meId: "u-anna"
        }
    }

    SignalSpy {
        id: lockSpy
        signalName: "lockRequested"
    }
    SignalSpy {
        id: endSpy
        signalName: "endRequested"
    }
    SignalSpy {
        id: muteSpy
        signalName: "muteRequested"
    }
    SignalSpy {
        id: removeSpy
        signalName: "removeRequested"
    }

    function init() {
        failOnWarning(/.?/);
    }

    function view(json, host) {
        const made = createTemporaryObject(viewComponent, testCase,
                                           { conference: Fixtures.conference(json), isHost: host });
        for (const spy of [lockSpy, endSpy, muteSpy, removeSpy]) {
            spy.target = made;
            spy.clear();
        }
        return made;
    }

    // The tiles made, in the grid's order.
    function tiles(made) {
        const grid = findChild(made, "tiles");
        waitForItemPolished(grid);
        const out = [];
        for (let i = 0; i < grid.count; ++i) {
            const made = grid.itemAtIndex(i);
            if (made)
                out.push(made);
        }
        return out;
    }

    // A roster of `size` participants; the signed-in user is the first to join.
    function crowd(size) {
        const participants = [];
        for (let i = 0; i < size; ++i)
            participants.push(member(i));
        participants[0].party.userId = "u-anna";
        return { id: "conf-c", locked: false, hostUserId: "u-anna", participants: participants };
    }

    function member(i) {
        const stamp = new Date(Date.UTC(2026, 11, 15, 9, 0, i)).toISOString();
        return { id: "p-" + i, party: { number: String(1000 + i), name: "Guest " + i },
                 joinedAt: stamp, muted: i % 7 === 0, talking: i % 5 === 0 };
    }

    function tile(made, id) {
        return tiles(made).find(t => t.participantId === id);
    }

    function test_tiles() {
        const made = view(testCase.roster, true);
        compare(made.count, 3);
        compare(findChild(made, "title").text, "Conference · 3");
        // Me first, then no join time, then by join time.
        compare(tiles(made).map(t => t.participantId), ["p-anna", "p-out", "p-ben"]);
        const me = tile(made, "p-anna");
        compare(me.label, "You");
        compare(findChild(me, "initials").text, "ÄL");
        const ben = tile(made, "p-ben");
        compare(ben.label, "Ben Okafor");
        verify(findChild(ben, "mutedBadge").visible);
        tryCompare(findChild(ben, "talkingRing"), "opacity", 1);
        verify(findChild(ben, "quality").visible);
        compare(findChild(ben, "quality").level, 1);
        compare(ben.Accessible.description, "Muted, Talking");
        verify(ben.Accessible.selected);
        const outside = tile(made, "p-out");
        compare(outside.label, "+4930555123");
        verify(!findChild(outside, "mutedBadge").visible);
        compare(findChild(outside, "talkingRing").opacity, 0);
        verify(!findChild(outside, "quality").visible);
    }

    function test_header_data() {
        return [
            { tag: "host, locked", host: true, locked: true, lockText: "Unlock" },
            { tag: "host, open", host: true, locked: false, lockText: "Lock" },
            { tag: "not host", host: false, locked: true }
        ];
    }

    function test_header(data) {
        const json = JSON.parse(JSON.stringify(testCase.roster));
        json.locked = data.locked;
        const made = view(json, data.host);
        compare(findChild(made, "lockBadge").visible, data.locked);
        compare(findChild(made, "options").visible, data.host);
        compare(tile(made, "p-anna").actionsOffered, false);
        compare(tile(made, "p-ben").actionsOffered, data.host);
        // A participant without a user id is managed like any other.
        compare(tile(made, "p-out").actionsOffered, data.host);
        if (data.host)
            compare(findChild(made, "lockItem").text, data.lockText);
    }

    function test_emptyRoster() {
        const made = view({ id: "conf-e", locked: false, participants: [] }, true);
        compare(findChild(made, "title").text, "Conference · 0");
        compare(tiles(made).length, 0);
    }

    function test_lock() {
        const made = view(testCase.roster, true);
        mouseClick(findChild(made, "options"));
        const menu = findChild(made, "optionsMenu");
        tryVerify(() => menu.opened);
        mouseClick(findChild(made, "lockItem"));
        compare(lockSpy.count, 1);
        compare(lockSpy.signalArguments[0][0], false);
        // While the request runs, the item waits.
        made.changingLock = true;
        verify(!findChild(made, "lockItem").enabled);
    }

    function test_endAsksFirst_data() {
        return [
            { tag: "confirmed", button: "confirmAction", ended: 1 },
            { tag: "cancelled", button: "confirmCancel", ended: 0 }
        ];
    }

    function test_endAsksFirst(data) {
        const made = view(testCase.roster, true);
        mouseClick(findChild(made, "options"));
        tryVerify(() => findChild(made, "optionsMenu").opened);
        mouseClick(findChild(made, "endItem"));
        const confirm = findChild(made, "confirmEnd");
        tryVerify(() => confirm.opened);
        compare(endSpy.count, 0);
        mouseClick(findChild(confirm.contentItem, data.button));
        tryVerify(() => !confirm.visible);
        compare(endSpy.count, data.ended);
    }

    function test_participantMenu() {
        const made = view(testCase.roster, true);
        const ben = tile(made, "p-ben");
        const menu = findChild(made, "participantMenu");
        mouseClick(ben, ben.width / 2, 10, Qt.RightButton);
        tryVerify(() => menu.opened);
        compare(findChild(made, "muteItem").text, "Unmute");
        mouseClick(findChild(made, "muteItem"));
        compare(muteSpy.count, 1);
        compare(muteSpy.signalArguments[0][0], "p-ben");
        compare(muteSpy.signalArguments[0][1], false);

        // Removal asks first.
        tryVerify(() => !menu.visible);
        mouseClick(ben, ben.width / 2, 10, Qt.RightButton);
        tryVerify(() => menu.opened);
        mouseClick(findChild(made, "removeItem"));
        const confirm = findChild(made, "confirmRemove");
        tryVerify(() => confirm.opened);
        compare(confirm.question, "Remove Ben Okafor from the conference?");
        compare(removeSpy.count, 0);
        mouseClick(findChild(confirm.contentItem, "confirmAction"));
        compare(removeSpy.count, 1);
        compare(removeSpy.signalArguments[0][0], "p-ben");

        // While a request for Ben runs, his items wait; the others' do not.
        made.busyParticipants = ["p-ben"];
        tryVerify(() => !menu.visible && !confirm.visible);
        ben.Accessible.pressAction();
        tryVerify(() => menu.opened);
        verify(!findChild(made, "muteItem").enabled);
        menu.close();
        tryVerify(() => !menu.visible);
        const outside = tile(made, "p-out");
        mouseClick(outside, outside.width / 2, 10, Qt.RightButton);
        tryVerify(() => menu.opened);
        compare(findChild(made, "muteItem").text, "Mute");
        verify(findChild(made, "muteItem").enabled);

        // Ben leaving keeps the menu open on another participant; its own participant leaving
        // closes it.
        const json = JSON.parse(JSON.stringify(testCase.roster));
        json.participants.splice(0, 1);
        made.conference = Fixtures.conference(json);
        waitForItemPolished(findChild(made, "tiles"));
        verify(menu.opened);
        json.participants.splice(1, 1);
        made.conference = Fixtures.conference(json);
        tryVerify(() => !menu.visible);
    }

    // No menu on my own tile, nor anywhere for a guest.
    function test_noMenu_data() {
        return [
            { tag: "my own tile", host: true, id: "p-anna" },
            { tag: "a guest's view", host: false, id: "p-ben" }
        ];
    }

    function test_noMenu(data) {
        const made = view(testCase.roster, data.host);
        const target = tile(made, data.id);
        mouseClick(target, target.width / 2, 10, Qt.RightButton);
        target.Accessible.pressAction();
        target.forceActiveFocus();
        keyClick(Qt.Key_Return);
        wait(0);
        verify(!findChild(made, "participantMenu").visible);
    }

    // The tiles are one Tab stop: Tab reaches the current tile, arrows move to the others, Return
    // opens the menu of the tile with the focus and Escape brings the focus back to that tile.
    function test_keyboard() {
        const made = view(testCase.roster, true);
        const grid = findChild(made, "tiles");
        const options = findChild(made, "options");
        options.forceActiveFocus();
        keyClick(Qt.Key_Tab);
        verify(grid.activeFocus);
        verify(tile(made, "p-anna").activeFocus);
        keyClick(Qt.Key_Right);
        const outside = tile(made, "p-out");
        verify(outside.activeFocus);
        keyClick(Qt.Key_Return);
        const menu = findChild(made, "participantMenu");
        tryVerify(() => menu.opened);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !menu.visible);
        tryVerify(() => outside.activeFocus);
        // The next Tab leaves the tiles.
        keyClick(Qt.Key_Tab);
        verify(!grid.activeFocus);
    }

    // A crowd makes a tile for each participant in sight, not for each participant; a join or a
    // leave keeps the tiles made; arrows keep the tile with the focus in sight.
    function test_crowd() {
        const json = crowd(1000);
        const made = view(json, true);
        compare(findChild(made, "title").text, "Conference · 1000");
        const grid = findChild(made, "tiles");
        const shown = tiles(made);
        verify(shown.length > 8 && shown.length < 40, shown.length);
        compare(shown[0].label, "You");
        verify(made.height < 420, made.height);

        json.participants.push(member(1000));
        made.conference = Fixtures.conference(json);
        compare(made.count, 1001);
        const after = tiles(made);
        compare(after.length, shown.length);
        for (let i = 0; i < shown.length; ++i)
            verify(after[i] === shown[i], "tile " + i + " made anew");
        json.participants.splice(3, 1);
        made.conference = Fixtures.conference(json);
        compare(made.count, 1000);
        verify(tiles(made)[0] === shown[0]);
        compare(tiles(made)[3].participantId, "p-4");

        grid.forceActiveFocus();
        for (let i = 0; i < 12; ++i)
            keyClick(Qt.Key_Down);
        const current = grid.currentItem;
        verify(current.activeFocus);
        // Scrolled there as an animation.
        tryVerify(() => current.y >= grid.contentY
                        && current.y + current.height <= grid.contentY + grid.height);
        verify(grid.contentY > 0);
        // Scrolled away, the tile with the focus is left out of what is shown to assistive
        // technology; focus on the tiles again brings it back into sight.
        grid.positionViewAtEnd();
        verify(!current.inSight);
        verify(current.Accessible.ignored);
        findChild(made, "options").forceActiveFocus();
        grid.forceActiveFocus();
        verify(current.inSight);
    }
}
