import QtQuick
import QtTest
import Palvox.Services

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
            { tag: "Live", object: Live, name: "app-live" }
        ];
    }

    function test_singletonIsTheAppsObject(data) {
        verify(data.object !== null);
        compare(data.object.objectName, data.name);
    }

    // The state the app's objects hold reads through, typed.
    function test_stateReadsThrough() {
        compare(Phone.accountUsername, "1001");
        compare(Phone.callMinimized, false);
        compare(PhoneContacts.authorized, false);
        compare(ColleagueContacts.enabled, false);
        compare(Live.connected, false);
    }
}
