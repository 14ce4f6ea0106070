import QtQuick
import QtTest
import Palvox.Ui.Browse
import Palvox.Test.Directory
import "../../Settled.js" as Settled

// The directory screen on a fixture directory: its four loading states, the rows with their
// presence, the search with its no-results view, and calling entries and contacts.
Item {
    id: testRoot
    width: 480
    height: 720

    DirectoryFixture {
        id: fixture
    }

    readonly property var company: ({
        users: [
            { id: "u-me", name: "Mia Me", extension: "200", email: "mia@example.com" },
            { id: "u-idle", name: "Anna Idle", extension: "201", email: "anna@example.com",
              avatar: testRoot.picture("../../shared/data/face.png") },
            { id: "u-ringing", name: "Ben Ringing", extension: "202", email: "ben@example.com",
              avatar: testRoot.picture("../../shared/data/portrait.png") },
            // A picture the server does not have: the initials stay.
            { id: "u-busy", name: "Cleo Busy", extension: "203", email: "cleo@example.com",
              avatar: testRoot.picture("data/missing.png") },
            { id: "u-dnd", name: "Dario Dnd", extension: "204" },
            { id: "u-offline", name: "Eva Offline", extension: "205", email: "eva@example.com" },
            { id: "u-unknown", name: "Finn Unknown", email: "finn@example.com" }
        ],
        groups: [ { id: "g-sales", name: "Sales", extension: "600" } ],
        flows: [ { id: "f-main", name: "Main line", extension: "700" } ]
    })

    // The test runner's picture source reads a picture reference's url as a file.
    function picture(file: string): var {
        return { url: String(Qt.resolvedUrl(file)), version: "1" };
    }

    Component {
        id: viewComponent
        DirectoryView {
            width: testRoot.width
            height: testRoot.height
            entries: fixture.entries
            contacts: fixture.contacts
            hasDirectory: false
            loadError: ""
            contactsAuthorized: false
            contactsEnabled: false
            onReload: testRoot.reloads++
        }
    }

    // Counted from creation on: the screen loads when it is shown.
    property int reloads: 0
    // The keys the view let through to the items around it.
    property var passedOn: []
    Keys.onPressed: event => testRoot.passedOn.push(event.key)
    SignalSpy { id: dials; signalName: "dial" }
    SignalSpy { id: settings; signalName: "contactsSettingsRequested" }
    SignalSpy { id: reads; signalName: "contactsRequested" }

    TestCase {
        id: testCase
        name: "DirectoryView"
        when: windowShown

        function init() {
            failOnWarning(/.?/);
            fixture.setDirectory(testRoot.company);
            fixture.entries.excludedId = "u-me";
            for (const [id, state] of [["u-idle", "idle"], ["u-ringing", "ringing"],
                                       ["u-busy", "busy"], ["u-dnd", "dnd"],
                                       ["u-offline", "offline"]])
                fixture.setPresence(id, state);
            fixture.setPeople([]);
        }

        // The view of the test: it goes before the next test sets the fixture's directory again.
        property Item view

        function cleanup() {
            Settled.release(testCase, view);
        }

        function makeView(properties) {
            const view = createTemporaryObject(viewComponent, testRoot, properties);
            verify(view, viewComponent.errorString());
            testCase.view = view;
            for (const spy of [dials, settings, reads]) {
                spy.clear();
                spy.target = view;
            }
            Settled.settle(testCase, view);
            return view;
        }

        // Saved only when the run asks for pictures (KQ_PICTURES_DIR), once per palette.
        function shoot(view, name) {
            if (fixture.picturesDir === "")
                return;
            Settled.settle(testCase, view);
            grabImage(view).save(fixture.picturesDir + "/directory-" + name + "-" + fixture.scheme
                                 + ".png");
        }

        function row(view, id) {
            const found = findChild(view, "entry-" + id);
            verify(found, "row " + id);
            return found;
        }

        function test_loadingStates() {
            testRoot.reloads = 0;
            const view = makeView({});
            compare(testRoot.reloads, 1);
            compare(findChild(view, "skeleton").visible, true);
            shoot(view, "skeleton");

            view.loadError = "The server did not answer.";
            compare(findChild(view, "skeleton").visible, false);
            // The failure and the banner are made when they first show.
            tryVerify(() => findChild(view, "loadError") !== null);
            const error = findChild(view, "loadError");
            compare(error.visible, true);
            compare(error.message, "The server did not answer.");
            shoot(view, "error");
            error.retry();

            view.hasDirectory = true;
            compare(error.visible, false);
            tryVerify(() => findChild(view, "staleBanner") !== null);
            compare(findChild(view, "staleBanner").visible, true);
            compare(findChild(view, "directoryList").visible, true);
            shoot(view, "stale");
            findChild(view, "staleBanner").retry();
            // Shown once, then the two retries.
            compare(testRoot.reloads, 3);

            view.loadError = "";
            compare(findChild(view, "staleBanner").visible, false);
        }

        function test_rowsAndPresence() {
            const view = makeView({ hasDirectory: true, contactsAuthorized: false });
            // The signed-in user is left out of the people.
            compare(findChild(view, "entry-u-me"), null);
            const expected = {
                "u-idle": ["idle", "anna@example.com"],
                "u-ringing": ["ringing", "Ringing"],
                "u-busy": ["busy", "On a call"],
                "u-dnd": ["dnd", "Do not disturb"],
                "u-offline": ["offline", "eva@example.com"],
                "u-unknown": ["", "finn@example.com"]
            };
            for (const id in expected) {
                const entry = row(view, id);
                const dot = findChild(entry, "presenceDot");
                compare(dot.visible, expected[id][0] !== "", id);
                compare(findChild(entry, "subtitle").text, expected[id][1], id);
            }
            // The server's pictures where it has them; initials for the rest.
            tryCompare(findChild(row(view, "u-idle"), "avatar"), "showsPicture", true);
            tryCompare(findChild(row(view, "u-ringing"), "avatar"), "showsPicture", true);
            for (const id of ["u-busy", "u-dnd", "u-offline", "u-unknown"])
                compare(findChild(row(view, id), "avatar").showsPicture, false, id);
            shoot(view, "presence");

            // A live change redraws that row.
            fixture.setPresence("u-idle", "busy");
            compare(findChild(row(view, "u-idle"), "subtitle").text, "On a call");

            // Without an extension: no pill, no call, no hint.
            const unknown = row(view, "u-unknown");
            compare(unknown.callEnabled, false);
            compare(findChild(unknown, "extensionPill").visible, false);
            compare(unknown.Accessible.description, "");
            unknown.requestCall();
            compare(dials.count, 0);

            const busy = row(view, "u-busy");
            compare(busy.Accessible.description, "Calls Cleo Busy");
            busy.requestCall();
            compare(dials.count, 1);
            compare(dials.signalArguments[0][0], "203");
        }

        // A row the list takes for another entry (typing reuses rows) asks for that entry's
        // picture: its url with its version, never the url of one with the version of the other.
        function test_reusedRowAsksForItsOwnPicture() {
            const pictures = {
                "u-a": testRoot.picture("../../shared/data/face.png"),
                "u-b": testRoot.picture("../../shared/data/portrait.png"),
                "u-c": testRoot.picture("data/missing.png")
            };
            pictures["u-a"].version = "a-1";
            pictures["u-b"].version = "b-2";
            pictures["u-c"].version = "c-3";
            fixture.setDirectory({ users: [
                { id: "u-a", name: "Anna", extension: "301", avatar: pictures["u-a"] },
                { id: "u-b", name: "Bruno", extension: "302", avatar: pictures["u-b"] },
                { id: "u-c", name: "Carla", extension: "303", avatar: pictures["u-c"] }
            ], groups: [], flows: [] });
            const view = makeView({ hasDirectory: true });
            const asked = fixture.picturesAsked().length;
            for (const query of ["anna", "bruno", "carla", "anna", ""]) {
                view.query = query;
                Settled.settle(testCase, view);
            }
            tryCompare(findChild(row(view, "u-b"), "avatar"), "showsPicture", true);
            const real = Object.keys(pictures).map(id => pictures[id].url + " "
                                                         + pictures[id].version);
            const since = fixture.picturesAsked().slice(asked);
            verify(since.length > 0, "the rows asked for pictures");
            for (const pair of since)
                verify(real.indexOf(pair) >= 0, pair);
        }

        // The sections shown over the list's rows: their titles, top to bottom.
        function sectionTitles(list) {
            const headers = Array.from(list.contentItem.children).filter(
                child => child.visible && child.section !== undefined);
            headers.sort((a, b) => a.y - b.y);
            return headers.map(header => header.children[0].text);
        }

        // Typing gives the rows on screen their new entries: the list keeps its row items (it
        // neither puts rows away nor makes others as the entries shift), and the sections
        // follow the entries the rows hold now.
        function test_typingKeepsTheRowsOnScreen() {
            const view = makeView({ hasDirectory: true });
            const list = findChild(view, "directoryList");
            const top = list.itemAtIndex(0);
            verify(top);
            compare(top.entryId, "u-idle");
            compare(sectionTitles(list), ["People", "Groups", "Call flows"]);

            view.query = "sales";
            Settled.settle(testCase, view);
            compare(list.count, 1);
            compare(list.itemAtIndex(0), top);
            compare(top.entryId, "g-sales");
            compare(findChild(top, "title").text, "Sales");
            compare(findChild(top, "entry-g-sales"), findChild(view, "entry-g-sales"));
            compare(sectionTitles(list), ["Groups"]);

            view.query = "";
            Settled.settle(testCase, view);
            compare(list.itemAtIndex(0), top);
            compare(top.entryId, "u-idle");
            compare(findChild(top, "subtitle").text, "anna@example.com");
            compare(sectionTitles(list), ["People", "Groups", "Call flows"]);
        }

        // The rows a narrower search leaves over are kept for reuse, hidden: only the entries
        // found show (and so reach a screen reader), until the search widens again.
        function test_rowsKeptAsideAreHidden() {
            const view = makeView({ hasDirectory: true });
            const list = findChild(view, "directoryList");
            const shownRows = () => Array.from(list.contentItem.children).filter(
                child => child.visible && child.entryId !== undefined).map(row => row.entryId)
                .sort();
            compare(shownRows().length, 8);
            for (const [query, found] of [["ben", ["u-ringing"]], ["", null]]) {
                view.query = query;
                Settled.settle(testCase, view);
                compare(shownRows(), found || ["f-main", "g-sales", "u-busy", "u-dnd", "u-idle",
                                               "u-offline", "u-ringing", "u-unknown"], query);
            }
        }

        function test_search() {
            const view = makeView({ hasDirectory: true, contactsAuthorized: true });
            fixture.setPeople([{ id: "p-1", name: "Mia from the gym", numbers: ["+49 123 456"] }]);
            view.query = "20";
            compare(fixture.entries.count, 5); // extensions 201..205, not the user's own 200
            compare(findChild(view, "noResults").visible, false);

            // Only the signed-in user matches: neither a People section nor the no-results
            // view, by name or by extension.
            for (const query of ["mia", "200"]) {
                view.query = query;
                compare(fixture.entries.count, 0);
                compare(findChild(view, "noResults").visible, false, query);
            }

            // Only a contact matches: the no-results view, over the matching contact.
            view.query = "gym";
            compare(fixture.entries.count, 0);
            compare(findChild(view, "noResults").visible, true);
            compare(findChild(view, "noResults").Accessible.name, "No Results for “gym”");
            verify(findChild(view, "contact-p-1"));
            shoot(view, "no-results");

            // Spaces only: every entry, no prompt, no no-results view.
            view.query = "   ";
            compare(fixture.entries.count, 8);
            compare(findChild(view, "noResults").visible, false);
        }

        function test_contacts() {
            const view = makeView({ hasDirectory: true, contactsAuthorized: true });
            fixture.setPeople([
                { id: "p-one", name: "Olga One", numbers: ["+49 30 1234567"] },
                { id: "p-two", name: "Tom Two", numbers: ["0301111", "+49 170 222"] }
            ]);
            findChild(view, "contact-p-one").requestCall();
            compare(dials.count, 1);
            compare(dials.signalArguments[0][0], "+49301234567");

            findChild(view, "contact-p-two").requestCall();
            compare(dials.count, 1);
            const dialog = findChild(view, "numberChoice");
            tryCompare(dialog, "opened", true);
            compare(dialog.title, "Tom Two");
            shoot(view, "number-choice");
            const second = findChild(dialog.contentItem, "number-+49 170 222");
            verify(second);
            verify(findChild(dialog.contentItem, "number-0301111"));
            second.clicked();
            compare(dials.count, 2);
            compare(dials.signalArguments[1][0], "+49170222");
            tryCompare(dialog, "visible", false);
            compare(view.choosing, null);
        }

        // What the search field does with the keys the screen reads: Escape empties it (and goes
        // on past it once it is empty); Return, Up and Down go on to the screen around it.
        function test_searchFieldKeys_data() {
            return [
                { tag: "Escape with text", text: "ann", key: Qt.Key_Escape, after: "",
                  passed: false },
                { tag: "Escape when empty", text: "", key: Qt.Key_Escape, after: "",
                  passed: true },
                { tag: "Return", text: "ann", key: Qt.Key_Return, after: "ann", passed: true },
                { tag: "Up", text: "ann", key: Qt.Key_Up, after: "ann", passed: true },
                { tag: "Down", text: "ann", key: Qt.Key_Down, after: "ann", passed: true },
            ];
        }

        function test_searchFieldKeys(data) {
            const view = makeView({ hasDirectory: true });
            const field = findChild(view, "searchField");
            tryVerify(() => field.activeFocus, 5000, "the field has the focus when shown");
            if (data.text !== "")
                keySequence(data.text.split("").join(","));
            compare(view.query, data.text);
            testRoot.passedOn = [];
            keyClick(data.key);
            compare(view.query, data.after);
            compare(testRoot.passedOn.indexOf(data.key) >= 0, data.passed);
            verify(field.activeFocus);
        }

        // The field is where Ctrl+F and Tab lead; typed text is selected with the keyboard and
        // shown in the selection's colours.
        function test_searchFieldFocusAndSelection() {
            const view = makeView({ hasDirectory: true });
            const field = findChild(view, "searchField");
            compare(field.Accessible.name, "Search the directory");
            const first = row(view, "u-idle");
            first.forceActiveFocus(Qt.TabFocusReason);
            verify(!field.activeFocus);
            keySequence("Ctrl+F");
            verify(field.activeFocus);
            // Tab leaves it, and Shift+Tab comes back.
            keyClick(Qt.Key_Tab);
            verify(!field.activeFocus);
            keyClick(Qt.Key_Tab, Qt.ShiftModifier);
            verify(field.activeFocus);

            keySequence("a,n,n,a");
            keyClick(Qt.Key_Left, Qt.ShiftModifier);
            keyClick(Qt.Key_Left, Qt.ShiftModifier);
            compare(field.selectedText, "na");
            compare(view.query, "anna");
            shoot(view, "search-selected");
            keySequence(StandardKey.SelectAll);
            compare(field.selectedText, "anna");
        }

        // A list longer than the screen: the scroll bar shows while the pointer is over it.
        function test_longListScrollBar() {
            const users = [];
            for (let i = 0; i < 40; ++i)
                users.push({ id: "u-" + i, name: "Person " + i, extension: String(300 + i) });
            fixture.setDirectory({ users: users, groups: [], flows: [] });
            const view = makeView({ hasDirectory: true });
            const list = findChild(view, "directoryList");
            tryVerify(() => list.contentHeight > list.height);
            mouseMove(list, list.width - 4, list.height / 2);
            shoot(view, "scroll-bar");
        }

        // Whether the item lies wholly within the list's visible part.
        function inView(list, item) {
            const top = item.mapToItem(list, 0, 0).y;
            return top >= 0 && top + item.height <= list.height;
        }

        // The list is one Tab stop, people and contacts alike: Tab comes from the search field
        // to its current row and goes on past the list, arrows move from row to row across the
        // people and the address book's contacts below them, and the row with the focus is in
        // view, also when Shift+Tab brings the focus back after the list scrolled away from it.
        // Return calls the row as a click does; without the address book its prompt is the
        // list's last row.
        function test_keyboard() {
            const users = [];
            for (let i = 0; i < 30; ++i) {
                const n = String(i).padStart(2, "0");
                users.push({ id: "u-" + n, name: "Person " + n, extension: String(300 + i) });
            }
            fixture.setDirectory({ users: users, groups: [], flows: [] });
            const view = makeView({ hasDirectory: true, contactsAuthorized: true });
            const after = createTemporaryObject(tabStop, testRoot);
            fixture.setPeople([
                { id: "p-one", name: "Olga One", numbers: ["+49 30 1234567"] },
                { id: "p-two", name: "Tom Two", numbers: ["0301111"] }
            ]);
            Settled.settle(testCase, view);
            const list = findChild(view, "directoryList");
            const field = findChild(view, "searchField");
            tryVerify(() => field.activeFocus, 5000, "the field has the focus when shown");

            keyClick(Qt.Key_Tab);
            verify(row(view, "u-00").activeFocus, "Tab leads to the list's first row");
            keyClick(Qt.Key_Tab);
            verify(after.activeFocus, "Tab leaves the list");
            keyClick(Qt.Key_Backtab);
            verify(row(view, "u-00").activeFocus, "Shift+Tab comes back to the row");

            for (let i = 0; i < 29; ++i)
                keyClick(Qt.Key_Down);
            const last = row(view, "u-29");
            verify(last.activeFocus);
            tryVerify(() => inView(list, last), 5000, "the focused row scrolled into view");
            keyClick(Qt.Key_Down);
            const one = findChild(view, "contact-p-one");
            verify(one.activeFocus, "Down goes on from the people to the contacts");
            tryVerify(() => inView(list, one), 5000, "the contact scrolled into view");
            shoot(view, "keyboard-contact");
            keyClick(Qt.Key_Down);
            const two = findChild(view, "contact-p-two");
            verify(two.activeFocus);
            tryVerify(() => inView(list, two), 5000);
            keyClick(Qt.Key_Down);
            verify(two.activeFocus, "the last row keeps the focus");
            keyClick(Qt.Key_Up);
            keyClick(Qt.Key_Up);
            verify(last.activeFocus, "Up goes back from the contacts to the people");
            keyClick(Qt.Key_Return);
            compare(dials.signalArguments[0][0], "329");
            keyClick(Qt.Key_Down);
            verify(one.activeFocus);

            keyClick(Qt.Key_Tab);
            verify(after.activeFocus, "Tab leaves the list from a contact");
            list.positionViewAtBeginning();
            verify(!inView(list, one));
            keyClick(Qt.Key_Backtab);
            verify(one.activeFocus, "Shift+Tab comes back to the contact");
            tryVerify(() => inView(list, one), 5000, "the contact coming back into view");
            keyClick(Qt.Key_Return);
            compare(dials.signalArguments[1][0], "+49301234567");
            one.Accessible.pressAction();
            compare(dials.count, 3);

            keyClick(Qt.Key_Home);
            verify(row(view, "u-00").activeFocus);
            tryVerify(() => inView(list, row(view, "u-00")), 5000);
            keyClick(Qt.Key_End);
            verify(two.activeFocus, "End goes to the last contact");

            // Without the address book, its prompt is the last row, not a Tab stop of its own.
            view.contactsAuthorized = false;
            keyClick(Qt.Key_End);
            const prompt = findChild(view, "contactsPrompt");
            verify(prompt.activeFocus, "End goes to the prompt");
            verify(prompt.visualFocus, "with its focus ring");
            tryVerify(() => inView(list, prompt), 5000);
            keyClick(Qt.Key_Return);
            compare(settings.count, 1);
            keyClick(Qt.Key_Up);
            // Rows are reused as the list scrolls: the row of the entry as it is now.
            verify(row(view, "u-29").activeFocus);
            keyClick(Qt.Key_Tab);
            verify(after.activeFocus, "Tab goes past the prompt");
        }

        // With a contact in the address book, in every state the list can be in: Tab from the
        // search field lands on the first row shown (also after the focus was elsewhere in the
        // list before a new search), Down moves on from it, and Return calls it.
        function test_keyboardInEveryState_data() {
            return [
                { tag: "empty search", before: [], first: "entry-u-00", down: "entry-u-01",
                  dialed: "300" },
                { tag: "a search that finds no contact", before: ["type:07"],
                  first: "entry-u-07", down: "entry-u-07", dialed: "307",
                  picture: "keyboard-search" },
                { tag: "a search that finds only the contact", before: ["type:olga"],
                  first: "contact-p-one", down: "contact-p-one", dialed: "+49301234567" },
                { tag: "cleared after a search that found only the contact",
                  before: ["type:olga", "Tab", "Backtab", "clear"], first: "entry-u-00",
                  down: "entry-u-01", dialed: "300" },
                // Pasted and deleted at once, not a key at a time.
                { tag: "emptied after a pasted search that found only the contact",
                  before: ["set:olga", "Tab", "Backtab", "set:"], first: "entry-u-00",
                  down: "entry-u-01", dialed: "300" },
                { tag: "a new search after moving down the list",
                  before: ["Tab", "Down", "Down", "Down", "Backtab", "type:2"],
                  first: "entry-u-02", down: "entry-u-12", dialed: "302" },
                { tag: "a new search after moving to the contact",
                  before: ["Tab", "End", "Backtab", "type:0"], first: "entry-u-00",
                  down: "entry-u-01", dialed: "300" },
            ];
        }

        function test_keyboardInEveryState(data) {
            const users = [];
            for (let i = 0; i < 30; ++i) {
                const n = String(i).padStart(2, "0");
                users.push({ id: "u-" + n, name: "Person " + n, extension: String(300 + i) });
            }
            fixture.setDirectory({
                users: users,
                groups: [{ id: "g-sales", name: "Sales", extension: "600" }],
                flows: [{ id: "f-main", name: "Main line", extension: "700" }]
            });
            fixture.setPeople([{ id: "p-one", name: "Olga One", numbers: ["+49 30 1234567"] }]);
            const view = makeView({ hasDirectory: true, contactsAuthorized: true });
            const field = findChild(view, "searchField");
            tryVerify(() => field.activeFocus, 5000, "the field has the focus when shown");
            const keys = { Tab: Qt.Key_Tab, Backtab: Qt.Key_Backtab, Down: Qt.Key_Down,
                           End: Qt.Key_End };
            for (const step of data.before) {
                if (step.startsWith("type:"))
                    keySequence(step.substring(5).split("").join(","));
                else if (step.startsWith("set:"))
                    field.text = step.substring(4);
                else if (step === "clear")
                    keyClick(Qt.Key_Escape);
                else
                    keyClick(keys[step]);
            }
            verify(field.activeFocus);

            const focused = () => testRoot.Window.activeFocusItem;
            keyClick(Qt.Key_Tab);
            compare(focused().objectName, data.first, "Tab lands on the first row shown");
            if (data.picture)
                shoot(view, data.picture);
            keyClick(Qt.Key_Return);
            compare(dials.count, 1, "Return calls the row");
            compare(dials.signalArguments[0][0], data.dialed);
            keyClick(Qt.Key_Down);
            compare(focused().objectName, data.down);
            verify(inView(findChild(view, "directoryList"), focused()));
        }

        Component {
            id: tabStop
            Item {
                width: 10
                height: 10
                activeFocusOnTab: true
            }
        }

        // Switched off, the row leads to the setting; switched on but not read (no service),
        // it reads the address book again.
        function test_contactsPrompt_data() {
            return [
                { tag: "switched off", enabled: false, title: "Allow contacts in Settings",
                  settings: 1, reads: 0 },
                { tag: "on, not read", enabled: true, title: "Show contacts",
                  settings: 0, reads: 1 },
            ];
        }

        function test_contactsPrompt(data) {
            const view = makeView({ hasDirectory: true, contactsAuthorized: false,
                                    contactsEnabled: data.enabled });
            const prompt = findChild(view, "contactsPrompt");
            compare(prompt.visible, true);
            compare(prompt.Accessible.name, data.title);
            // The picture shows the rows' own pictures, not the initials before them.
            for (const id of ["u-idle", "u-ringing"])
                tryCompare(findChild(row(view, id), "avatar"), "showsPicture", true);
            shoot(view, "contacts-prompt-" + data.tag.replace(/[ ,]+/g, "-"));
            prompt.forceActiveFocus(Qt.TabFocusReason);
            // Reached from the keyboard: the focus ring around it.
            shoot(view, "contacts-prompt-focused-" + data.tag.replace(/[ ,]+/g, "-"));
            keyClick(Qt.Key_Return);
            compare(settings.count, data.settings);
            compare(reads.count, data.reads);
            view.query = "x";
            compare(prompt.parent.visible, false);
        }
    }
}
