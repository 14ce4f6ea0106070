import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "HoverToolTip"
    width: 200
    height: 120
    visible: true
    when: windowShown

    // A chip with its tool tip, as the queues' agents have.
    Component {
        id: chipComponent
        Rectangle {
            property alias tip: tip
            x: 40
            y: 60
            width: 80
            height: 24
            HoverToolTip {
                id: tip
                text: "Available"
            }
        }
    }

    function init() {
        failOnWarning(/.?/);
    }

    function make(text) {
        const chip = createTemporaryObject(chipComponent, testCase);
        verify(chip);
        chip.tip.text = text;
        mouseMove(testCase, 5, 5);
        return chip;
    }

    function test_madeOnTheFirstHover_data() {
        return [
            { tag: "with a text", text: "Available", made: true },
            { tag: "without", text: "", made: false },
        ];
    }

    // Nothing of the tip is made (nor Qt Quick Controls read) until the pointer comes; then it
    // shows while the pointer stays, with the text the item has then.
    function test_madeOnTheFirstHover(data) {
        const chip = make(data.text);
        compare(chip.tip.host, null);
        compare(chip.tip.width, chip.width);
        mouseMove(chip, 10, 10);
        verify(chip.tip.hovered);
        if (!data.made) {
            wait(50);
            compare(chip.tip.host, null);
            return;
        }
        tryVerify(() => chip.tip.host !== null);
        const host = chip.tip.host;
        compare(host.parent, chip.tip);
        verify(host.shown);
        compare(host.text, "Available");
        chip.tip.text = "On a call";
        compare(host.text, "On a call");
        mouseMove(testCase, 5, 5);
        verify(!host.shown);
        // One holder for the item's life.
        mouseMove(chip, 20, 10);
        verify(host.shown);
        compare(chip.tip.host, host);
    }

    // The item going while the tip's file is read makes no tip and no warning.
    function test_itemGoneBeforeTheTipIsMade() {
        const chip = make("Available");
        mouseMove(chip, 10, 10);
        chip.destroy();
        wait(100);
    }
}
