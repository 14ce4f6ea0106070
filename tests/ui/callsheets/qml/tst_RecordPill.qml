import QtQuick
import QtQuick.Controls
import QtTest
import Palvox.Ui.Call

TestCase {
    id: testCase
    name: "RecordPill"
    width: 200
    height: 80
    when: windowShown
    visible: true

    Component {
        id: pillComponent
        RecordPill {}
    }

    SignalSpy {
        id: requested
        signalName: "recordingRequested"
    }

    function init() {
        failOnWarning(/.?/);
    }

    function pill(offered, recording) {
        const made = createTemporaryObject(pillComponent, testCase,
                                           { offered: offered, recording: recording });
        requested.target = made;
        requested.clear();
        return made;
    }

    // Offered: a followed call and a policy other than "never"; the feed's flag alone also shows it.
    function test_visibility_data() {
        return [
            { tag: "not offered, not recording", offered: false, recording: false, visible: false },
            { tag: "not offered, recording", offered: false, recording: true, visible: true,
              label: "Recording", name: "Recording, stop", tip: "Stop recording" },
            { tag: "offered", offered: true, recording: false, visible: true, label: "Record",
              name: "Record this call", tip: "Record this call" }
        ];
    }

    function test_visibility(data) {
        const made = pill(data.offered, data.recording);
        compare(made.visible, data.visible);
        if (!data.visible)
            return;
        compare(made.label, data.label);
        compare(made.Accessible.name, data.name);
        compare(made.toolTip, data.tip);
    }

    function test_asksForTheOpposite_data() {
        return [
            { tag: "start", recording: false, wanted: true },
            { tag: "stop", recording: true, wanted: false }
        ];
    }

    function test_asksForTheOpposite(data) {
        const made = pill(true, data.recording);
        mouseClick(made);
        compare(requested.count, 1);
        compare(requested.signalArguments[0][0], data.wanted);
        // Nothing changes until the feed says so.
        compare(made.recording, data.recording);
    }

    function test_waitsForItsRequest() {
        const made = pill(true, false);
        made.busy = true;
        mouseClick(made);
        made.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(requested.count, 0);
        made.busy = false;
        made.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(requested.count, 1);
    }
}
