import QtQuick
import QtTest
import Palvox.Services
import Palvox.Test.Services
import Palvox.Ui

TestCase {
    name: "Services"

    function init() {
        failOnWarning(/.?/);
    }

    function test_singletonIsTheAppsObject_data() {
        return [
            { tag: "Phone", object: Phone, name: "app-phone" },
            { tag: "PhoneContacts", object: PhoneContacts, name: "app-contacts" },
            { tag: "ColleagueContacts", object: ColleagueContacts, name: "app-colleagues" },
            { tag: "CallWindows", object: CallWindows, name: "app-windows" },
            { tag: "Live", object: Live, name: "app-live" },
            { tag: "Session", object: Session, name: "app-session" },
            { tag: "Theme", object: Theme, name: "app-theme" }
        ];
    }

    function test_singletonIsTheAppsObject(data) {
        verify(data.object !== null);
        compare(data.object.objectName, data.name);
    }

    Component {
        id: picture
        RemotePicture {}
    }

    // An avatar's server picture comes from the picture source the app handed over (here one
    // reading the file the url names), as it comes and when it is at hand at once.
    function test_picturesComeFromTheAppsSource_data() {
        return [
            { tag: "fetched", suffix: "" },
            { tag: "at hand", suffix: "#now" }
        ];
    }

    function test_picturesComeFromTheAppsSource(data) {
        const made = createTemporaryObject(picture, this, {
            reference: { url: Qt.resolvedUrl("tst_services.qml") + data.suffix, version: "1" }
        });
        verify(made);
        tryVerify(() => made.bytes !== undefined);
        verify(!made.loading);
    }

    Component {
        id: filters
        Item {
            property DirectoryFilter entries: DirectoryFilter {
                store: Session.directory
                presence: Live.presence
                excludedId: Session.hasMe ? Session.me.id : ""
            }
            property ContactFilter contacts: ContactFilter {
                contacts: PhoneContacts
            }
        }
    }

    // The shared searches bind to the app's directory, presence and address book.
    function test_filtersBindToTheAppsObjects() {
        const made = createTemporaryObject(filters, this);
        verify(made);
        compare(made.entries.store, Session.directory);
        compare(made.entries.presence, Live.presence);
        compare(made.entries.count, 0);
        compare(made.contacts.contacts, PhoneContacts);
        compare(made.contacts.count, 0);
    }

    // The state the app's objects hold reads through, typed.
    function test_stateReadsThrough() {
        compare(Phone.accountUsername, "1001");
        compare(Phone.callMinimized, false);
        compare(Phone.hasActiveCall, false);
        compare(Phone.activeCall.hasRemoteName, false);
        compare(Phone.hasLastError, false);
        compare(Phone.liveStatistics.valid, false);
        compare(PhoneContacts.authorized, false);
        compare(ColleagueContacts.enabled, false);
        compare(Live.connected, false);
    }

    Component {
        id: holder
        QtObject {
            property var value
        }
    }

    // What the app's objects hold once it changes on the C++ side (the core reporting, the
    // session failing) reads through, typed, and a binding to it follows.
    function test_stateReadsThroughAsItChanges_data() {
        return [
            { tag: "registration", read: () => Phone.registration.kind,
              before: PhoneRegistration.Off, change: () => AppRig.registerPhone(),
              after: PhoneRegistration.Registered },
            { tag: "a call rings in",
              read: () => [Phone.hasActiveCall, Phone.activeCall.remoteName,
                           Phone.activeCall.incoming, Phone.activeCall.status],
              before: [false, "", false, PhoneActiveCall.Calling],
              change: () => AppRig.ringIn("202", "Ann Lee"),
              after: [true, "Ann Lee", true, PhoneActiveCall.Incoming] },
            { tag: "the call window's size", read: () => Phone.callMinimized, before: false,
              change: () => AppRig.minimizeCall(), after: true },
            { tag: "the session's failure", read: () => Session.error, before: "",
              change: () => AppRig.failSession("The server could not answer."),
              after: "The server could not answer." }
        ];
    }

    function test_stateReadsThroughAsItChanges(data) {
        const bound = createTemporaryObject(holder, this);
        bound.value = Qt.binding(data.read);
        compare(bound.value, data.before);
        data.change();
        compare(data.read(), data.after);
        compare(bound.value, data.after);
    }

    // Each part of the session is reachable, typed, for the screens.
    function test_sessionPartsReadThrough() {
        compare(Session.state, Session.Loading);
        compare(Session.directory.hasDirectory, false);
        compare(Session.history.hasLoaded, false);
        compare(Session.profile.savingForwarding, false);
        compare(Session.queues.waitingCallerCount, 0);
        compare(Session.queues.hasQueues, false);
        compare(Session.voicemail.unreadCount, 0);
        compare(Session.calls.canMerge, false);
        compare(Session.avatars.error, "");
    }
}
