import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

TestCase {
    id: testCase
    name: "RegistrationBadge"
    width: 200
    height: 60
    visible: true
    when: windowShown

    property phoneRegistration registration

    RegistrationBadge {
        id: badge
        kind: testCase.registration.kind
    }

    function init() {
        failOnWarning(/.?/);
    }

    function test_states_data() {
        return [
            { tag: "off", kind: PhoneRegistration.Off, text: "Not set up", colour: Theme.muted },
            { tag: "registering", kind: PhoneRegistration.Registering, text: "Connecting…",
              colour: Theme.orange },
            { tag: "registered", kind: PhoneRegistration.Registered, text: "Online",
              colour: Theme.green },
            { tag: "failed, empty text", kind: PhoneRegistration.Failed, text: "Offline",
              colour: Theme.red, failure: "" },
            { tag: "failed, long text", kind: PhoneRegistration.Failed, text: "Offline",
              colour: Theme.red, failure: "403 Forbidden ".repeat(20) }
        ];
    }

    function test_states(data) {
        registration.kind = data.kind;
        registration.text = data.failure ?? "";
        compare(findChild(badge, "label").text, data.text);
        compare(findChild(badge, "dot").color, data.colour);
        compare(badge.Accessible.name, data.text);
        // It never grows with the failure's text.
        verify(badge.implicitWidth < 120);
    }

    function test_followsTheRegistration() {
        registration.kind = PhoneRegistration.Registering;
        compare(findChild(badge, "label").text, "Connecting…");
        registration.kind = PhoneRegistration.Registered;
        compare(findChild(badge, "label").text, "Online");
        compare(findChild(badge, "dot").color, Theme.green);
    }
}
