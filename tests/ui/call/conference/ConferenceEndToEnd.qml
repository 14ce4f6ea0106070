import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test

// The call window end to end: two calls on the fake core, the session's live feed from the
// development dashboard. Merge in the held-call strip brings the conference view with a tile for
// each party the feed lists; muting, removing (after its question) and ending for everyone go
// to the dashboard, and the view shows each outcome only once the feed brings it back.
Item {
    id: scene
    width: 400
    height: 720

    CallView {
        id: view
        width: implicitWidth
        height: implicitHeight
    }

    TestCase {
        name: "ConferenceEndToEnd"
        when: windowShown

        readonly property int timeout: 10000

        function item(parent, name) {
            const found = findChild(parent, name);
            verify(found, name);
            return found;
        }

        function tiles(conference) {
            const grid = item(conference, "tiles");
            waitForItemPolished(grid);
            const out = [];
            for (let i = 0; i < grid.count; ++i) {
                const made = grid.itemAtIndex(i);
                if (made)
                    out.push(made);
            }
            return out;
        }

        function tileNamed(conference, label) {
            return tiles(conference).find(t => t.label === label);
        }

        // Rows and grids place their children when they are next polished.
        function click(target, button) {
            waitForItemPolished(target.parent);
            waitForItemPolished(view);
            mouseClick(target, target.width / 2, target.height / 2, button ?? Qt.LeftButton);
        }

        function participantAction(conference, label, action) {
            const tile = tileNamed(conference, label);
            verify(tile, label);
            click(tile, Qt.RightButton);
            tryVerify(() => item(conference, "participantMenu").opened);
            mouseClick(item(conference, action));
        }

        function confirm(popup) {
            tryVerify(() => popup.opened);
            mouseClick(item(popup.contentItem, "confirmAction"));
            tryVerify(() => !popup.visible);
        }

        function test_mergeMuteRemoveEnd() {
            failOnWarning(/.?/);
            verify(ConferenceRig.twoCallsOnTheLine(), "Merge is offered for the two calls");
            const merge = item(view, "merge");
            tryVerify(() => merge.visible);
            click(merge);

            // The conference comes from the feed: me first, then the two far ends.
            const slot = item(view, "conferenceSlot");
            tryVerify(() => slot.item !== null && slot.item.count === 3, timeout);
            const conference = slot.item;
            compare(ConferenceRig.requestCount("POST", "api/calls/call-1/merge"), 1);
            waitForItemPolished(item(conference, "tiles"));
            compare(tiles(conference).map(t => t.label), ["You", "202", "+4930555123"]);
            compare(item(conference, "title").text, "Conference · 3");
            verify(item(conference, "options").visible, "the user is the host");

            // A menu opened from the keyboard and closed with Escape leaves the focus on its
            // tile.
            const ben = tileNamed(conference, "202");
            ben.forceActiveFocus();
            keyClick(Qt.Key_Return);
            tryVerify(() => item(conference, "participantMenu").opened);
            keyClick(Qt.Key_Escape);
            tryVerify(() => !item(conference, "participantMenu").visible);
            tryVerify(() => tileNamed(conference, "202").activeFocus, timeout,
                      "the focus is back on the tile");

            // Mute Ben: his badge shows once the feed says so.
            participantAction(conference, "202", "muteItem");
            tryVerify(() => item(tileNamed(conference, "202"), "mutedBadge").visible, timeout);
            verify(!item(tileNamed(conference, "+4930555123"), "mutedBadge").visible);

            // Remove the outside caller, after the question.
            participantAction(conference, "+4930555123", "removeItem");
            const removal = item(conference, "confirmRemove");
            compare(removal.question, "Remove +4930555123 from the conference?");
            confirm(removal);
            tryCompare(conference, "count", 2, timeout);
            compare(tiles(conference).map(t => t.label), ["You", "202"]);

            // End for everyone, after the question: the conference view goes.
            click(item(conference, "options"));
            tryVerify(() => item(conference, "optionsMenu").opened);
            mouseClick(item(conference, "endItem"));
            confirm(item(conference, "confirmEnd"));
            tryVerify(() => !slot.active, timeout);
            verify(!Live.hasConference);
        }
    }
}
