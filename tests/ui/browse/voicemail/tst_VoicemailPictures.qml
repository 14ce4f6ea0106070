pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import "../../Settled.js" as Settled
import Palvox.Ui
import Palvox.Ui.Browse
import Palvox.Test.Voicemail

// Pictures of the voicemail list in its states over the session's message model, written when
// KQ_PICTURES_DIR names a folder (the pictures_ui-voicemail-lists tests, light and dark).
Item {
    id: top
    width: 520
    height: 520

    // Unread and read, named and bare numbers, no caller, a date that does not parse; two
    // callers are in the address book, one with a photo.
    VoicemailFixture {
        id: fixture
        Component.onCompleted: {
            addContact("Ada Lovelace", ["+4930555123"], true);
            addContact("Ben Okafor", ["+4930555202"]);
            setMessages([
                { id: "m-1", caller: "+4930555123", durationS: 65.4, createdAt: "2026-12-14T08:12:40.000Z" },
                { id: "m-2", caller: "+4930555202", durationS: 12, createdAt: "2026-12-13T16:01:05Z" },
                { id: "m-3", caller: "", durationS: 7.25, createdAt: "2026-12-10T09:30:00",
                  readAt: "2026-12-10T10:00:00Z" },
                { id: "m-4", caller: "+4917099887766", durationS: 3600, createdAt: "2026-11-30T18:45:12Z",
                  readAt: "2026-12-01T10:00:00Z" },
                { id: "m-5", caller: "205", durationS: 0, createdAt: "not a date",
                  readAt: "2026-12-01T10:00:00Z" }
            ]);
        }
    }

    Component {
        id: listComponent

        Rectangle {
            id: frame
            required property bool hasMailbox
            required property bool loaded
            required property string loadError
            required property int count
            required property string expandedId

            width: 520
            height: 520
            color: Theme.background

            VoicemailList {
                anchors.fill: parent
                hasMailbox: frame.hasMailbox
                loaded: frame.loaded
                loadError: frame.loadError
                count: frame.count
                expandedId: frame.expandedId
                messages: fixture.rows
                player: VoicemailPlayer {}
            }
        }
    }

    TestCase {
        id: picturesCase
        name: "VoicemailPictures"
        when: windowShown

        function init() {
            if (fixture.picturesDir === "")
                skip("no folder for pictures");
            failOnWarning(/.?/);
        }

        function test_states_data() {
            const failed = "The server could not answer. Please try again later.";
            return [
                { tag: "VoicemailNoMailbox", hasMailbox: false, loaded: true, loadError: "", count: 0, expandedId: "" },
                { tag: "VoicemailLoading", hasMailbox: true, loaded: false, loadError: "", count: 0, expandedId: "" },
                { tag: "VoicemailLoadError", hasMailbox: true, loaded: true, loadError: failed, count: 0, expandedId: "" },
                { tag: "VoicemailNoMessages", hasMailbox: true, loaded: true, loadError: "", count: 0, expandedId: "" },
                { tag: "VoicemailList", hasMailbox: true, loaded: true, loadError: "", count: 5, expandedId: "m-1" },
                { tag: "VoicemailStale", hasMailbox: true, loaded: true, loadError: failed, count: 5, expandedId: "m-3" },
            ];
        }

        function test_states(data) {
            compare(fixture.messages.count, 5);
            const view = createTemporaryObject(listComponent, top, {
                hasMailbox: data.hasMailbox, loaded: data.loaded, loadError: data.loadError,
                count: data.count, expandedId: data.expandedId
            });
            verify(view);
            Settled.settle(picturesCase, view);
            grabImage(view).save(fixture.picturesDir + "/" + data.tag + "-" + fixture.scheme + ".png");
        }
    }
}
