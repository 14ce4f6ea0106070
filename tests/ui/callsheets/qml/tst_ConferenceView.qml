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

    function tiles(made) {
        const grid = findChild(made, "tiles");
        const out = [];
        for (let i = 0; i < grid.children.length; ++i) {
            const child = grid.children[i];
            if (child.participantId !== undefined)
                out.push(child);
        }
        return out;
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
        mouseClick(ben, ben.width / 2, 10, Qt.RightButton);
        const menu = findChild(ben, "participantMenu");
        tryVerify(() => menu.opened);
        compare(findChild(ben, "muteItem").text, "Unmute");
        mouseClick(findChild(ben, "muteItem"));
        compare(muteSpy.count, 1);
        compare(muteSpy.signalArguments[0][0], "p-ben");
        compare(muteSpy.signalArguments[0][1], false);

        // Removal asks first.
        mouseClick(ben, ben.width / 2, 10, Qt.RightButton);
        tryVerify(() => menu.opened);
        mouseClick(findChild(ben, "removeItem"));
        const confirm = findChild(made, "confirmRemove");
        tryVerify(() => confirm.opened);
        compare(confirm.question, "Remove Ben Okafor from the conference?");
        compare(removeSpy.count, 0);
        mouseClick(findChild(confirm.contentItem, "confirmAction"));
        compare(removeSpy.count, 1);
        compare(removeSpy.signalArguments[0][0], "p-ben");

        // While a request for Ben runs, his items wait.
        made.busyParticipants = ["p-ben"];
        verify(!findChild(ben, "muteItem").enabled);
        verify(findChild(tile(made, "p-out"), "muteItem").enabled);
    }

    // Tab reaches a managed tile; Return opens its menu. My own tile and a guest's view have none.
    function test_keyboard() {
        const made = view(testCase.roster, true);
        const outside = tile(made, "p-out");
        outside.forceActiveFocus();
        keyClick(Qt.Key_Return);
        tryVerify(() => findChild(outside, "participantMenu").opened);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !findChild(outside, "participantMenu").visible);
        verify(!tile(made, "p-anna").activeFocusOnTab);
        const guest = view(testCase.roster, false);
        verify(!tile(guest, "p-ben").activeFocusOnTab);
    }
}
