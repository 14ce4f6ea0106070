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

    property bool doNotDisturb: false

    RegistrationBadge {
        id: badge
        kind: testCase.registration.kind
        doNotDisturb: testCase.doNotDisturb
    }

    function init() {
        failOnWarning(/.?/);
        doNotDisturb = false;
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
              colour: Theme.red, failure: "403 Forbidden ".repeat(20) },
            // Registered, but taking no calls.
            { tag: "registered, do not disturb", kind: PhoneRegistration.Registered, dnd: true,
              text: "Do not disturb", colour: Theme.doNotDisturb },
            // Without a registration the phone's state is what counts.
            { tag: "offline, do not disturb", kind: PhoneRegistration.Failed, dnd: true,
              text: "Offline", colour: Theme.red },
            { tag: "connecting, do not disturb", kind: PhoneRegistration.Registering, dnd: true,
              text: "Connecting…", colour: Theme.orange }
        ];
    }

    function test_states(data) {
        doNotDisturb = data.dnd ?? false;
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
