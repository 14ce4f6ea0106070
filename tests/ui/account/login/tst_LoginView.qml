import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui.Account
import "../../Settled.js" as Settled

// The sign-in screen bound to the app's session (on the development dashboard) the way the
// main window binds it. The browser only counts the pages it is asked to open.
TestCase {
    id: testCase
    name: "LoginView"
    when: windowShown
    width: 420
    height: 560
    visible: true

    // The dashboard and browser of the runner (registered by it, unknown to qmllint).
    readonly property var pbx: pbxProbe // qmllint disable unqualified

    Component {
        id: spyComponent

        SignalSpy {}
    }

    Component {
        id: loginComponent

        LoginView {
            width: parent.width
            height: parent.height
            sessionState: Session.state
            error: Session.error
            server: Session.server
            defaultServer: Session.defaultServer
            checkingServer: Session.checkingServer
            onServerSaveRequested: text => serverRefusal = Session.chooseServer(text)
            onSignInRequested: Session.beginSignIn()
            onCancelRequested: Session.cancelSignIn()
            onDefaultServerRequested: Session.useDefaultServer()
        }
    }

    function makeView() {
        const view = createTemporaryObject(loginComponent, testCase);
        verify(view !== null);
        Settled.settle(testCase, view);
        return view;
    }

    function init() {
        failOnWarning(/.?/);
        pbx.browserFollows = false;
        Session.cancelSignIn();
        Session.error = "";
    }

    function cleanup() {
        if (String(Session.server) !== pbx.serverUrl)
            compare(Session.chooseServer(pbx.serverUrl), "");
        Session.cancelSignIn();
    }

    // Signed out, waiting for the browser, back; the error line until a new sign-in clears it.
    function test_signInStates() {
        const view = makeView();
        const button = findChild(view, "signInButton");
        const waiting = findChild(view, "waitingRow");
        const errorText = findChild(view, "errorText");
        compare(waiting.visible, false);
        compare(errorText.visible, false);

        Session.error = "The sign-in was not accepted.";
        compare(errorText.visible, true);
        compare(errorText.text, "The sign-in was not accepted.");

        const opened = pbx.openedCount;
        const waitingText = findChild(view, "waitingText");
        mouseClick(button);
        compare(Session.state, Session.SigningIn);
        // The server is asked first, then the browser opens.
        compare(waitingText.text, "Checking the server…");
        compare(pbx.openedCount, opened);
        tryCompare(pbx, "openedCount", opened + 1);
        compare(waitingText.text, "Continue in your browser.");
        compare(errorText.visible, false);
        compare(waiting.visible, true);
        // Still there and the same while waiting: a second press starts over.
        compare(button.enabled, true);
        compare(button.text, "Sign in with palvox KQ");
        button.forceActiveFocus();
        keyClick(Qt.Key_Return);
        tryCompare(pbx, "openedCount", opened + 2);
        compare(Session.state, Session.SigningIn);

        mouseClick(findChild(view, "cancelSignIn"));
        compare(Session.state, Session.SignedOut);
        compare(waiting.visible, false);
    }

    // An address where nothing answers: no browser and no endless wait, but the reason, and
    // from the dialog one click back to the default server.
    function test_deadServer() {
        const view = makeView();
        compare(Session.chooseServer("http://127.0.0.1:9"), "");
        const opened = pbx.openedCount;
        const waitingRow = findChild(view, "waitingRow");
        const shown = createTemporaryObject(spyComponent, testCase,
                                            { target: waitingRow, signalName: "visibleChanged" });
        mouseClick(findChild(view, "signInButton"));
        // The wait shows while the server is asked; a refusal on loopback may already have come
        // back by the time the click returns.
        verify(waitingRow.visible || shown.count === 2);
        tryCompare(Session, "state", Session.SignedOut, 15000);
        compare(findChild(view, "waitingRow").visible, false);
        compare(pbx.openedCount, opened);
        const errorText = findChild(view, "errorText");
        compare(errorText.visible, true);
        verify(errorText.text.startsWith("http://127.0.0.1:9 does not answer ("), errorText.text);

        const dialog = findChild(view, "serverDialog");
        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        const back = findChild(dialog.contentItem, "useDefaultServer");
        compare(back.visible, true);
        compare(back.Accessible.description, String(Session.defaultServer));
        mouseClick(back);
        tryCompare(dialog, "visible", false);
        compare(String(Session.server), String(Session.defaultServer));
        // On the default server there is nothing to go back to.
        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        compare(back.visible, false);
        keyClick(Qt.Key_Escape);
        tryCompare(dialog, "visible", false);
    }

    // While the server is asked, Cancel ends the sign-in: nothing opens afterwards.
    function test_cancelWhileCheckingTheServer() {
        const view = makeView();
        const opened = pbx.openedCount;
        mouseClick(findChild(view, "signInButton"));
        compare(Session.checkingServer, true);
        mouseClick(findChild(view, "cancelSignIn"));
        compare(Session.state, Session.SignedOut);
        compare(Session.checkingServer, false);
        compare(findChild(view, "waitingRow").visible, false);
        // A sign-in begun afterwards opens the browser once: the cancelled check opens nothing.
        mouseClick(findChild(view, "signInButton"));
        tryCompare(pbx, "openedCount", opened + 1);
        tryCompare(Session, "checkingServer", false);
        compare(pbx.openedCount, opened + 1);
    }

    // The dialog opens with the server in use, whatever was typed and cancelled before.
    function test_serverDialogOpensWithCurrentServer() {
        const view = makeView();
        const dialog = findChild(view, "serverDialog");
        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        compare(view.serverText, String(Session.server));
        view.serverText = "https://elsewhere.example";
        keyClick(Qt.Key_Escape);
        tryCompare(dialog, "visible", false);
        compare(String(Session.server), pbx.serverUrl);

        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        compare(view.serverText, pbx.serverUrl);
        mouseClick(findChild(dialog.footer, "serverCancel"));
        tryCompare(dialog, "visible", false);
    }

    // Save takes an http or https address with a host, trimmed; anything else is refused with
    // the reason, the dialog stays open and the server stays.
    function test_serverSave_data() {
        return [
            { tag: "trimmed", text: "  \thttps://pbx.example.com:8443 ", saved: "https://pbx.example.com:8443" },
            { tag: "http", text: "http://127.0.0.1:9", saved: "http://127.0.0.1:9" },
            { tag: "bare host and port", text: "pbx.example.com:8443", saved: "" },
            { tag: "bare host", text: "pbx.example.com", saved: "" },
            { tag: "scheme only", text: "https://", saved: "" },
            { tag: "other scheme", text: "ftp://pbx.example.com", saved: "" },
            { tag: "not an address", text: "hello world", saved: "" }
        ];
    }

    function test_serverSave(data) {
        const view = makeView();
        const dialog = findChild(view, "serverDialog");
        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        view.serverText = data.text;
        keyClick(Qt.Key_Return);
        const refusal = findChild(dialog.contentItem, "serverRefusal");
        if (data.saved !== "") {
            tryCompare(dialog, "visible", false);
            compare(String(Session.server), data.saved);
            compare(refusal.text, "");
        } else {
            compare(dialog.visible, true);
            compare(String(Session.server), pbx.serverUrl);
            verify(refusal.visible);
            verify(refusal.text !== "");
            keyClick(Qt.Key_Escape);
            tryCompare(dialog, "visible", false);
        }
    }

    // A sign-in waiting in the browser belongs to the server it started on: saving another
    // server abandons it, and the waiting row goes.
    function test_savingServerAbandonsSignIn() {
        const view = makeView();
        mouseClick(findChild(view, "signInButton"));
        compare(Session.state, Session.SigningIn);
        const dialog = findChild(view, "serverDialog");
        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        view.serverText = "https://pbx.example.com";
        mouseClick(findChild(dialog.footer, "serverSave"));
        tryCompare(dialog, "visible", false);
        compare(Session.state, Session.SignedOut);
        compare(findChild(view, "waitingRow").visible, false);

        // A refused address changes nothing: the sign-in keeps waiting.
        compare(Session.chooseServer(pbx.serverUrl), "");
        mouseClick(findChild(view, "signInButton"));
        mouseClick(findChild(view, "otherServer"));
        tryCompare(dialog, "opened", true);
        view.serverText = "pbx.example.com";
        mouseClick(findChild(dialog.footer, "serverSave"));
        compare(Session.state, Session.SigningIn);
        keyClick(Qt.Key_Escape);
        tryCompare(dialog, "visible", false);
    }
}
