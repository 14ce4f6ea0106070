import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui.Call

TestCase {
    id: testCase
    name: "StatusLine"
    width: 300
    height: 100
    visible: true
    when: windowShown

    Component {
        id: lineComponent
        StatusLine {}
    }

    function init() {
        failOnWarning(/.?/);
    }

    function callWith(fields) {
        return Object.assign({ status: PhoneActiveCall.Connected, held: false, transferring: false,
                               hasConnectedAt: false, connectedAt: new Date(NaN) }, fields);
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
            { tag: "held", call: { held: true, hasConnectedAt: true, connectedAt: new Date() },
              text: "On hold" },
            { tag: "connected without a time", call: {}, text: "" }
        ];
    }

    function test_status(data) {
        const line = createTemporaryObject(lineComponent, testCase, { call: callWith(data.call) });
        compare(line.text, data.text);
    }

    // Minutes and seconds below an hour, then hours, and it keeps counting.
    function test_elapsed_data() {
        return [
            { tag: "42 s", ago: 42, text: /^0:4[2-4]$/ },
            { tag: "one hour", ago: 3600, text: /^1:00:0[0-2]$/ },
            { tag: "1:02:03", ago: 3723, text: /^1:02:0[3-5]$/ }
        ];
    }

    function test_elapsed(data) {
        const since = new Date(Date.now() - data.ago * 1000);
        const line = createTemporaryObject(lineComponent, testCase,
                                           { call: callWith({ hasConnectedAt: true, connectedAt: since }) });
        verify(data.text.test(line.text), line.text);
    }

    function test_ticks() {
        const since = new Date(Date.now() - 59 * 1000);
        const line = createTemporaryObject(lineComponent, testCase,
                                           { call: callWith({ hasConnectedAt: true, connectedAt: since }) });
        const first = line.text;
        tryVerify(() => line.text !== first, 3000);
    }
}
