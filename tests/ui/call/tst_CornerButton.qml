import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Palvox.Ui.Call

// The corner buttons as the mini bar holds them: in a bar too low for a tooltip above or
// below the button.
TestCase {
    id: testCase
    name: "CornerButton"
    width: 380
    height: 52
    visible: true
    when: windowShown

    Component {
        id: buttonComponent
        CornerButton {
            iconName: "full-controls"
            text: "Full controls"
        }
    }

    SignalSpy { id: clicks; signalName: "clicked" }

    function init() {
        failOnWarning(/.?/);
        clicks.clear();
    }

    // A button whose tooltip shows still takes the click: the tooltip never covers it.
    function test_clickWhileTooltipShows_data() {
        return [
            { tag: "right edge", x: 380 - 24 - 6 },
            { tag: "left edge", x: 6 },
            { tag: "middle", x: 178 }
        ];
    }
    function test_clickWhileTooltipShows(data) {
        const button = createTemporaryObject(buttonComponent, testCase, { x: data.x, y: 14 });
        clicks.target = button;
        mouseMove(button, button.width / 2, button.height / 2);
        const tip = findChild(button, "toolTip");
        tryVerify(() => tip.opened, 10000, "the tooltip shows");
        mouseClick(button, button.width / 2, button.height / 2);
        compare(clicks.count, 1);
    }
}
