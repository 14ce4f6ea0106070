import QtQuick
import QtTest
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Services

TestCase {
    id: testCase
    name: "RootView"
    width: 920
    height: 640
    visible: true
    when: windowShown

    Component {
        id: rootComponent
        RootView {
            width: 920
            height: 640
            sessionState: SessionState.SignedIn
            unreadVoicemailCount: 0
            waitingCallerCount: 0
            hasQueues: false
            phoneError: ""
            sessionError: ""
            property int settingsRequests: 0
            onPhoneErrorDismissed: phoneError = ""
            onSessionErrorDismissed: sessionError = ""
            onSettingsRequested: settingsRequests += 1
        }
    }

    Component {
        id: storeComponent
        StoredSetting { key: "section" }
    }

    function init() {
        failOnWarning(/.?/);
        setStored("");
    }

    function setStored(text) {
        const store = createTemporaryObject(storeComponent, testCase);
        store.value = text;
    }

    function stored() {
        return createTemporaryObject(storeComponent, testCase).value;
    }

    function makeRoot(properties) {
        const view = createTemporaryObject(rootComponent, testCase, properties || {});
        verify(view);
        return view;
    }

    function row(view, id) {
        // The list makes its rows when it lays out.
        findChild(view, "sectionList").forceLayout();
        return findChild(view, "section-" + id);
    }

    function detailTitle(view) {
        const detail = findChild(view, "detail");
        return detail.item ? detail.item.title : "";
    }

    function test_layoutFollowsTheSessionState_data() {
        return [
            { tag: "loading: background only", state: SessionState.Loading, login: false, split: false },
            { tag: "signed out: sign-in", state: SessionState.SignedOut, login: true, split: false },
            { tag: "signing in: sign-in", state: SessionState.SigningIn, login: true, split: false },
            { tag: "signed in: sidebar and screen", state: SessionState.SignedIn, login: false, split: true },
        ];
    }

    function test_layoutFollowsTheSessionState(data) {
        const view = makeRoot({ sessionState: data.state });
        compare(findChild(view, "loginArea").active, data.login);
        // The sidebar and the screen exist only once signed in.
        const layout = findChild(view, "signedInLayout");
        compare(layout !== null && layout.visible, data.split);
        const detail = findChild(view, "detail");
        compare(detail !== null && detail.active, data.split);
    }

    function test_storedSection_data() {
        return [
            { tag: "nothing stored", stored: "", section: "keypad", title: "Keypad", lit: "keypad" },
            { tag: "recents", stored: "recents", section: "recents", title: "Recents", lit: "recents" },
            { tag: "voicemail", stored: "voicemail", section: "voicemail", title: "Voicemail", lit: "voicemail" },
            { tag: "wrong case names no section", stored: "Recents", section: "keypad", title: "Keypad", lit: "keypad" },
            { tag: "unknown text", stored: "settings", section: "keypad", title: "Keypad", lit: "keypad" },
            // No queues: four rows, none lit, and the queues screen still shows.
            { tag: "queues without queues", stored: "queues", section: "queues", title: "Queues", lit: "" },
        ];
    }

    function test_storedSection(data) {
        setStored(data.stored);
        const view = makeRoot();
        compare(view.section, data.section);
        compare(detailTitle(view), data.title);
        compare(view.sidebarSections.length, 4);
        for (const id of ["recents", "directory", "keypad", "voicemail"])
            compare(row(view, id).selected, id === data.lit, id);
        compare(row(view, "queues"), null);
    }

    function test_choosingASectionKeepsIt() {
        const view = makeRoot();
        mouseClick(row(view, "directory"));
        compare(view.section, "directory");
        compare(detailTitle(view), "Directory");
        compare(stored(), "directory");
        // Empty space under the rows changes nothing.
        mouseClick(findChild(view, "sectionList"), 100, 400);
        compare(view.section, "directory");
        // The keyboard walks the rows once Tab has reached the list.
        findChild(view, "sectionList").forceActiveFocus(Qt.TabFocusReason);
        keyClick(Qt.Key_Down);
        compare(view.section, "keypad");
        keyClick(Qt.Key_Up);
        keyClick(Qt.Key_Up);
        keyClick(Qt.Key_Up);
        compare(view.section, "recents");
        compare(stored(), "recents");
        // Signing out and in again keeps the section.
        view.sessionState = SessionState.SignedOut;
        view.sessionState = SessionState.SignedIn;
        compare(detailTitle(view), "Recents");
    }

    // Tab into the sections gives the focus to the lit row, whichever it is: that row is the one
    // a screen reader hears focused and the one Space and Return press; the arrows take the
    // focus along with the selection. With the section's row gone, no row has it.
    function test_keyboardFocusIsOnTheLitRow_data() {
        return [
            { tag: "directory", stored: "directory", queues: false, down: "keypad" },
            { tag: "voicemail", stored: "voicemail", queues: true, down: "queues" },
            { tag: "queues without their row", stored: "queues", queues: false, down: "recents" },
        ];
    }

    function test_keyboardFocusIsOnTheLitRow(data) {
        setStored(data.stored);
        const view = makeRoot({ hasQueues: data.queues });
        const list = findChild(view, "sectionList");
        list.forceActiveFocus(Qt.TabFocusReason);
        const shown = view.sidebarSections.map(s => s.id);
        const focusedRows = () => shown.filter(id => row(view, id).activeFocus);
        const lit = shown.indexOf(data.stored) >= 0 ? [data.stored] : [];
        compare(focusedRows(), lit);
        for (const id of shown)
            compare(row(view, id).focusRing, lit.indexOf(id) >= 0, id);

        for (const key of [Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter]) {
            keyClick(key);
            compare(view.section, data.stored, "key " + key);
        }
        keyClick(Qt.Key_Down);
        compare(view.section, data.down);
        compare(focusedRows(), [data.down]);
        keyClick(Qt.Key_Space);
        compare(view.section, data.down);
    }

    function test_badges_data() {
        return [
            { tag: "none", voicemail: 0, waiting: 0 },
            { tag: "unread voicemail", voicemail: 3, waiting: 0 },
            { tag: "waiting callers", voicemail: 0, waiting: 2 },
            { tag: "both", voicemail: 12, waiting: 1 },
        ];
    }

    function test_badges(data) {
        const view = makeRoot({ hasQueues: true, unreadVoicemailCount: data.voicemail,
                                waitingCallerCount: data.waiting });
        compare(findChild(row(view, "voicemail"), "badge").visible, data.voicemail > 0);
        compare(findChild(row(view, "queues"), "badge").visible, data.waiting > 0);
        for (const id of ["recents", "directory", "keypad"])
            verify(!findChild(row(view, id), "badge").visible, id);
        if (data.voicemail > 0)
            verify(row(view, "voicemail").Accessible.name.indexOf(String(data.voicemail)) > 0);
    }

    function test_queuesRowComesAndGoes() {
        const view = makeRoot({ hasQueues: true });
        const others = ["recents", "directory", "keypad", "voicemail"];
        const before = others.map(id => row(view, id));
        mouseClick(row(view, "queues"));
        compare(view.section, "queues");
        view.hasQueues = false;
        compare(row(view, "queues"), null);
        compare(view.section, "queues", "the section stays when its row goes");
        compare(detailTitle(view), "Queues");
        // The row comes back at the end; the others stay the rows they were.
        view.hasQueues = true;
        verify(row(view, "queues"));
        compare(row(view, "queues").title, "Queues");
        verify(row(view, "queues").y > row(view, "voicemail").y);
        for (let i = 0; i < others.length; ++i)
            verify(row(view, others[i]) === before[i], others[i] + " made again");
    }

    function alertOf(view) {
        return findChild(view, "errorAlert");
    }

    function acknowledge(view, how) {
        const ok = findChild(view, "alertOk");
        tryVerify(() => ok.activeFocus, 2000, "OK has the focus");
        if (how === "click")
            mouseClick(ok);
        else
            keyClick(how === "return" ? Qt.Key_Return : Qt.Key_Escape);
    }

    function test_alertShowsEachErrorAndClearsWhatItShowed_data() {
        return [
            { tag: "both, OK clicked", how: "click" },
            { tag: "both, Return", how: "return" },
            { tag: "both, Escape", how: "escape" },
        ];
    }

    function test_alertShowsEachErrorAndClearsWhatItShowed(data) {
        const view = makeRoot({ phoneError: "Audio: no microphone", sessionError: "Server refused" });
        const alert = alertOf(view);
        tryCompare(alert, "opened", true);
        compare(findChild(view, "alertMessage").text, "Audio: no microphone");
        acknowledge(view, data.how);
        compare(view.phoneError, "");
        compare(view.sessionError, "Server refused", "one OK clears only what it showed");
        tryCompare(findChild(view, "alertMessage"), "text", "Server refused");
        verify(alert.visible);
        acknowledge(view, data.how);
        compare(view.sessionError, "");
        tryCompare(alert, "visible", false);
    }

    // While the settings show the session's error, this window shows the phone's alone; the
    // session's comes back here once the settings no longer show it.
    function test_sessionErrorShownElsewhere() {
        const view = makeRoot({ sessionError: "Server refused", sessionErrorElsewhere: true });
        compare(alertOf(view), null);
        view.phoneError = "Audio: no microphone";
        const alert = alertOf(view);
        tryCompare(alert, "opened", true);
        compare(findChild(view, "alertMessage").text, "Audio: no microphone");
        acknowledge(view, "click");
        compare(view.phoneError, "");
        tryCompare(alert, "visible", false);
        compare(view.sessionError, "Server refused");
        view.sessionErrorElsewhere = false;
        tryCompare(alert, "opened", true);
        compare(findChild(view, "alertMessage").text, "Server refused");
        acknowledge(view, "click");
        compare(view.sessionError, "");
    }

    function test_alertWaitsForTheSignedInLayout() {
        const view = makeRoot({ sessionState: SessionState.SignedOut, sessionError: "Sign-in failed" });
        // The sign-in screen shows its own errors: no alert (a Qt Quick Controls popup) is made.
        compare(alertOf(view), null);
        view.sessionState = SessionState.SignedIn;
        const alert = alertOf(view);
        verify(alert);
        tryCompare(alert, "opened", true);
        compare(findChild(view, "alertMessage").text, "Sign-in failed");
        // Cleared elsewhere: the alert goes away the same way.
        view.sessionError = "";
        tryCompare(alert, "visible", false);
        compare(view.phoneError, "");
    }

    function test_settingsLinks() {
        const view = makeRoot();
        mouseClick(findChild(view, "gearSettingsLink"));
        mouseClick(findChild(view, "badgeSettingsLink"));
        compare(view.settingsRequests, 2);
        keyClick(Qt.Key_Comma, Qt.ControlModifier);
        compare(view.settingsRequests, 3);
        compare(findChild(view, "gearSettingsLink").Accessible.name, "Settings");
    }

    Component {
        id: badgeComponent
        RegistrationBadge {
            kind: RegistrationBadge.Registered
        }
    }

    // The two links to the settings are told apart by a screen reader: the badge is named by
    // the phone's state it shows, the gear "Settings".
    function test_settingsLinksHaveTheirOwnNames() {
        const view = makeRoot({ registrationBadge: badgeComponent });
        const badge = findChild(view, "badgeSettingsLink");
        compare(badge.Accessible.name, "Status: Online");
        compare(badge.Accessible.description, "Opens the settings");
        verify(badge.Accessible.name !== findChild(view, "gearSettingsLink").Accessible.name);
    }
}
