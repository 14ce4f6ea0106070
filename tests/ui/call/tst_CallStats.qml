import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui.Call

TestCase {
    id: testCase
    name: "CallStats"
    width: 400
    height: 300
    visible: true
    when: windowShown

    property phoneLiveStatistics statistics

    Component {
        id: panelComponent
        CallStatsPanel {
            width: 360
            hasCallQuality: false
            callQuality: CallStats.Unknown
            builtInOutput: true
        }
    }
    Component {
        id: toggleComponent
        StatsToggle {
            hasCallQuality: false
            callQuality: CallStats.Unknown
        }
    }
    Component {
        id: barsComponent
        LiveQualityBars {
            hasCallQuality: false
            callQuality: CallStats.Unknown
        }
    }

    // Each view follows the test's figures.
    function make(component, props) {
        return createTemporaryObject(component, testCase, Object.assign(
            { statistics: Qt.binding(() => testCase.statistics) }, props ?? {}));
    }

    function init() {
        failOnWarning(/.?/);
        statistics.valid = false;
        statistics.packetsReceived = 0;
        statistics.packetsLost = 0;
        statistics.jitterMs = 0;
        statistics.hasFarEndLoss = false;
        statistics.hasFarEndJitter = false;
        statistics.hasRoundTrip = false;
        statistics.hasAudioError = false;
        statistics.audioError = "";
    }

    // The first seconds of a call: nothing measured yet.
    function test_measuring() {
        statistics.valid = true;
        statistics.packetsReceived = 50;
        const panel = make(panelComponent);
        compare(findChild(panel, "title").text, "Measuring…");
        const toggle = make(toggleComponent);
        verify(findChild(toggle, "chartIcon").visible);
        verify(!findChild(toggle, "bars").visible);
        const bars = make(barsComponent);
        compare(bars.level, CallStats.Unknown);
    }

    function test_figures() {
        statistics.valid = true;
        statistics.packetsReceived = 195;
        statistics.packetsLost = 5;
        statistics.jitterMs = 12.4;
        statistics.packetsIn = 1520;
        statistics.packetsOut = 1498;
        const panel = make(panelComponent);
        compare(findChild(panel, "title").text, "Fair connection");
        compare(findChild(panel, "incomingLoss").text, "2.5 % loss");
        compare(findChild(panel, "incomingJitter").text, "12 ms jitter");
        compare(findChild(panel, "outgoingLoss").text, "–");
        compare(findChild(panel, "outgoingJitter").text, "–");
        compare(findChild(panel, "roundTrip").text, "–");
        compare(findChild(panel, "packets").text, "1520 in · 1498 out");
        verify(!findChild(panel, "warning").visible);
        statistics.valid = false;
        verify(!findChild(panel, "figures").visible);
    }

    // The server's judgement wins over the figures.
    function test_serverLevelWins() {
        statistics.valid = true;
        statistics.packetsReceived = 1000;
        const panel = make(panelComponent, { hasCallQuality: true, callQuality: CallStats.Poor });
        compare(findChild(panel, "title").text, "Poor connection");
    }

    function test_warning_data() {
        return [
            { tag: "speaker", error: "no voice processing", builtIn: true,
              text: "Echo cancellation is off. Use headphones." },
            { tag: "headset", error: "no voice processing", builtIn: false, text: "" },
            { tag: "unknown output", error: "no voice processing", builtIn: undefined,
              text: "Echo cancellation is off. Use headphones." },
            { tag: "other", error: "engine stopped", builtIn: false, text: "Audio: engine stopped" }
        ];
    }

    function test_warning(data) {
        statistics.valid = true;
        statistics.hasAudioError = true;
        statistics.audioError = data.error;
        const panel = make(panelComponent);
        panel.builtInOutput = data.builtIn;
        compare(panel.warning, data.text);
        compare(findChild(panel, "warning").visible, data.text !== "");
    }

    function test_mos() {
        const panel = make(panelComponent);
        verify(!findChild(panel, "mos").visible);
    }

    // The label and the tint follow `shown`; a click flips it.
    function test_toggle() {
        const toggle = make(toggleComponent);
        compare(toggle.Accessible.name, "Show call statistics");
        mouseClick(toggle);
        verify(toggle.shown);
        compare(toggle.Accessible.name, "Hide call statistics");
        mouseClick(toggle);
        verify(!toggle.shown);
    }
}
