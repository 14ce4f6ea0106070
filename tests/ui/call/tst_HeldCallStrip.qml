import QtQuick
import QtTest
import Palvox.Ui.Call
import Palvox.Test.Values
import "../Settled.js" as Settled

TestCase {
    id: testCase
    name: "HeldCallStrip"
    width: 420
    height: 100
    visible: true
    when: windowShown

    Component {
        id: stripComponent
        HeldCallStrip { width: 400 }
    }

    SignalSpy { id: mergeSpy; signalName: "mergeRequested" }
    SignalSpy { id: swapSpy; signalName: "swapRequested" }

    function init() {
        failOnWarning(/.?/);
        mergeSpy.clear();
        swapSpy.clear();
    }

    function make(props) {
        const strip = createTemporaryObject(stripComponent, testCase, props);
        mergeSpy.target = strip;
        swapSpy.target = strip;
        return strip;
    }

    function test_nameOrNumber() {
        let strip = make({ call: CallValues.call({ remote: "+4930123", hasRemoteName: true, remoteName: "Ada" }) });
        compare(findChild(strip, "name").text, "Ada");
        strip = make({ call: CallValues.call({ remote: "+4930123", hasRemoteName: false, remoteName: "" }) });
        compare(findChild(strip, "name").text, "+4930123");
        compare(strip.Accessible.name, "+4930123, on hold");
    }

    // Merge shows only with a merge target; Swap always.
    function test_buttons() {
        const strip = make({ call: CallValues.call({ remote: "200", hasRemoteName: false, remoteName: "" }) });
        const merge = findChild(strip, "merge");
        const swap = findChild(strip, "swap");
        verify(!merge.visible);
        verify(swap.visible);
        mouseClick(swap);
        compare(swapSpy.count, 1);
        strip.canMerge = true;
        verify(merge.visible);
        Settled.settle(testCase, strip);
        mouseClick(merge);
        compare(mergeSpy.count, 1);
        // Each request stands alone: nothing waits for the one before.
        merge.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(mergeSpy.count, 2);
        strip.canMerge = false;
        verify(!merge.visible);
        verify(swap.visible);
    }
}
