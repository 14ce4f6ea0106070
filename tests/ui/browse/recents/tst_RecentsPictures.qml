import QtQuick
import QtTest
import "../../Settled.js" as Settled
import Palvox.Ui
import Palvox.Ui.Browse
import Palvox.Test.Recents

// Pictures of the recents screen over the app's RecentsModel, written when KQ_PICTURES_DIR
// names a folder (the pictures_ui-browse-recents tests, light and dark).
Item {
    id: top
    width: 1600
    height: 720

    RecentsFixture { id: empty }
    RecentsFixture { id: saved }
    RecentsFixture { id: kinds }

    // A call as the server logs it, `days` days ago.
    function call(id, days, fields) {
        const r = { callUuid: id, to: "200", direction: "inbound",
                    startAt: new Date(Date.now() - days * 86400000).toISOString() };
        for (const key in fields)
            r[key] = fields[key];
        return r;
    }

    Component {
        id: statesComponent

        // The first load, the failure with nothing saved, no calls at all, and saved rows under
        // the banner after a failed refresh.
        Rectangle {
            width: 1600
            height: 520
            color: Theme.separator

            Row {
                anchors.fill: parent
                spacing: 1

                RecentsView {
                    width: 399
                    height: parent.height
                    model: empty.model
                    loading: true
                    hasLoaded: false
                    lastError: ""
                }
                RecentsView {
                    width: 399
                    height: parent.height
                    model: empty.model
                    loading: false
                    hasLoaded: false
                    lastError: "The server did not answer in time."
                }
                RecentsView {
                    width: 399
                    height: parent.height
                    model: empty.model
                    loading: false
                    hasLoaded: true
                    lastError: ""
                }
                RecentsView {
                    width: 400
                    height: parent.height
                    model: saved.model
                    loading: false
                    hasLoaded: false
                    lastError: "The server did not answer in time."
                }
            }
        }
    }

    Component {
        id: listComponent

        // Every kind of row, and the progress row at the end while a page loads.
        RecentsView {
            width: 560
            height: 720
            model: kinds.model
            loading: true
            hasLoaded: true
            lastError: ""
        }
    }

    TestCase {
        id: picturesCase
        name: "RecentsPictures"
        when: windowShown

        function init() {
            if (empty.picturesDir === "")
                skip("no folder for pictures");
            failOnWarning(/.?/);
        }

        function shoot(item, name) {
            Settled.settle(picturesCase, item);
            grabImage(item).save(empty.picturesDir + "/" + name + "-" + empty.scheme + ".png");
        }

        function test_states() {
            saved.setCalls([
                top.call("1", 3, { from: "+4930555123", fromName: "Ada Lovelace",
                                   answerAt: new Date(Date.now() - 3 * 86400000).toISOString(),
                                   endAt: new Date(Date.now() - 3 * 86400000 + 154000).toISOString() }),
                top.call("2", 4, { from: "202", fromName: "Ben Okafor" })
            ]);
            shoot(createTemporaryObject(statesComponent, top), "RecentsStates");
        }

        function test_list() {
            const day = 86400000;
            const at = days => new Date(Date.now() - days * day).toISOString();
            kinds.setCalls([
                top.call("2", 0.04, { from: "+4930555123", voicemail: true }),
                top.call("3", 1, { from: "202", fromName: "Clara Diaz", answerAt: at(1),
                                   endAt: new Date(Date.now() - day + 65000).toISOString(),
                                   mine: { role: "callee", answeredByMe: true } }),
                top.call("4", 2, { from: "203", fromName: "Dev Patel", answeredBy: "u-ben",
                                   answerAt: at(2), mine: { role: "callee", answeredByMe: false } }),
                top.call("5", 3, { from: "200", to: "+4989123456", toName: "Eve Martin",
                                   direction: "outbound" }),
                top.call("7", 40, { from: "200", to: "+441632960", direction: "outbound",
                                    answerAt: at(40), endAt: new Date(Date.now() - 40 * day + 4000000).toISOString() }),
                top.call("8", 0, { from: "205", fromName: "Gus Lee", startAt: "not a date" })
            ]);
            kinds.addLocalCall("204", "Farah Noor", "Busy");
            kinds.addLocalCall("201", "Ben Okafor", "");
            shoot(createTemporaryObject(listComponent, top), "RecentsList");
        }
    }
}
