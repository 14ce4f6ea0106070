import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui.Call
import Palvox.Test.Values

TestCase {
    id: testCase
    name: "StatusLine"
    width: 300
    height: 100
    visible: true
    when: windowShown

    readonly property date noon: new Date(2026, 2, 2, 12, 0, 0)

    Component {
        id: lineComponent
        StatusLine {}
    }

    Component {
        id: clockComponent
        CallClock {}
    }

    function init() {
        failOnWarning(/.?/);
    }

    function callWith(fields) {
        return CallValues.call(Object.assign({ status: PhoneActiveCall.Connected }, fields));
    }

    function make(fields) {
        const clock = createTemporaryObject(clockComponent, testCase, { now: noon });
        return createTemporaryObject(lineComponent, testCase, { call: callWith(fields), clock: clock });
    }

    // The first matching rule wins; the flags count only once connected.
    function test_status_data() {
        return [
            { tag: "calling", call: { status: PhoneActiveCall.Calling }, text: "Calling…" },
            { tag: "ringing though held", call: { status: PhoneActiveCall.Ringing, held: true },
              text: "Ringing…" },
            { tag: "incoming though transferring",
              call: { status: PhoneActiveCall.Incoming, transferring: true }, text: "Incoming call" },
            { tag: "transferring and held", call: { transferring: true, held: true },
              text: "Transferring…" },
            { tag: "held", call: { held: true, connectedAt: new Date(2026, 2, 2, 11, 59, 0) },
              text: "On hold" },
            { tag: "connected without a time", call: {}, text: "" }
        ];
    }

    function test_status(data) {
        const line = make(data.call);
        compare(line.text, data.text);
        compare(line.Accessible.name, data.text);
    }

    // Minutes and seconds below an hour, then hours.
    function test_elapsed_data() {
        return [
            { tag: "42 s", ago: 42, text: "0:42" },
            { tag: "one hour", ago: 3600, text: "1:00:00" },
            { tag: "1:02:03", ago: 3723, text: "1:02:03" }
        ];
    }

    function test_elapsed(data) {
        const line = make({ connectedAt: new Date(noon.getTime() - data.ago * 1000) });
        compare(line.text, data.text);
    }

    // The line follows its clock: a second later it shows the next second.
    function test_ticks() {
        const line = make({ connectedAt: new Date(noon.getTime() - 59 * 1000) });
        compare(line.text, "0:59");
        line.clock.now = new Date(noon.getTime() + 1000);
        compare(line.text, "1:00");
    }
}
