import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui.Account
import Palvox.Ui.Browse
import "../../Settled.js" as Settled

// End to end on the development dashboard: signing in from the screen through the browser,
// then the recents screen bound as the main window binds it, paging through the user's call
// log as the list scrolls.
TestCase {
    id: testCase
    name: "SignInToRecents"
    when: windowShown
    width: 480
    height: 600
    visible: true

    // The dashboard and browser of the runner (registered by it, unknown to qmllint).
    readonly property var pbx: pbxProbe // qmllint disable unqualified

    SignalSpy {
        id: setUp
        target: Session
        signalName: "setUpFinished"
    }

    Component {
        id: loginComponent

        LoginView {
            width: parent.width
            height: parent.height
            sessionState: Session.state
            error: Session.error
            server: Session.server
            onServerSaveRequested: text => serverRefusal = Session.chooseServer(text)
            onSignInRequested: Session.beginSignIn()
            onCancelRequested: Session.cancelSignIn()
        }
    }

    Component {
        id: recentsComponent

        RecentsView {
            property int loadMores: 0

            width: parent.width
            height: parent.height
            model: RecentsModel {
                sourceModel: Session.historyItems
                directory: Session.directory
                contacts: PhoneContacts
                avatars: Session.avatars
            }
            loading: Session.history.loading
            hasLoaded: Session.history.hasLoaded
            lastError: Session.history.lastError
            startingCall: Phone.startingCall
            onReloadRequested: Session.history.requestReload()
            onLoadMoreRequested: {
                loadMores++;
                Session.history.requestMore();
            }
            onCallRequested: number => Phone.dial(number)
        }
    }

    // Rows placed and the end checked: the list has no layout pending and its paging check,
    // which each placed row starts, has run. A request for the next page comes before this.
    function pagingChecked(view) {
        const list = findChild(view, "list");
        const check = findChild(view, "pagingCheck");
        tryVerify(() => !isPolishScheduled(list) && !check.running, 10000);
    }

    function test_signInAndPageThroughRecents() {
        pbx.browserFollows = true;
        const login = createTemporaryObject(loginComponent, testCase);
        Settled.settle(testCase, login);
        mouseClick(findChild(login, "signInButton"));
        tryCompare(Session, "state", Session.SignedIn, 30000);
        login.destroy();
        // The set-up loads the newest page itself; paging starts after it.
        tryCompare(setUp, "count", 1, 30000);

        const view = createTemporaryObject(recentsComponent, testCase);
        const list = findChild(view, "list");
        tryCompare(view, "content", "list", 20000);
        tryCompare(Session.history, "loading", false, 20000);
        compare(list.count, 50);

        // Each further page starts with the last row held again, so pages add 49 and 21.
        const counts = [99, 120];
        for (let page = 0; page < counts.length; ++page) {
            list.positionViewAtEnd();
            tryCompare(list, "count", counts[page], 20000);
            tryCompare(Session.history, "loading", false, 20000);
            compare(view.loadMores, page + 1);
        }
        verify(Session.history.reachedEnd);
        const requests = pbx.callLogRequests();

        // The end of the log: the last row asks once more, and nothing is sent.
        list.positionViewAtEnd();
        tryCompare(view, "loadMores", 3);
        list.positionViewAtBeginning();
        list.positionViewAtEnd();
        pagingChecked(view);
        compare(view.loadMores, 3);
        compare(pbx.callLogRequests(), requests);
        compare(list.count, 120);
        compare(Session.history.lastError, "");
    }
}
