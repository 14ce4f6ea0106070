import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "ListScrollBar"
    width: 200
    height: 200
    visible: true
    when: windowShown

    // A list of 100 rows of 20 px in a window of 200: the handle is a tenth of the track.
    Component {
        id: listComponent
        Item {
            property alias list: list
            property alias bar: bar
            width: 200
            height: 200
            ListView {
                id: list
                anchors.fill: parent
                model: 100
                boundsBehavior: Flickable.StopAtBounds
                delegate: Rectangle {
                    required property int index
                    width: ListView.view.width
                    height: 20
                    color: index % 2 ? "white" : "lightgrey"
                }
            }
            ListScrollBar {
                id: bar
                flickable: list
            }
        }
    }

    function make(count) {
        const item = createTemporaryObject(listComponent, testCase);
        verify(item);
        if (count !== undefined)
            item.list.model = count;
        waitForRendering(item);
        return item;
    }

    function handleOf(bar) {
        return bar.children[0];
    }

    function test_laidAlongTheRightEdge() {
        const item = make();
        compare(item.bar.parent, item.list);
        compare(item.bar.x + item.bar.width, item.list.width);
        compare(item.bar.height, item.list.height);
        fuzzyCompare(handleOf(item.bar).height, (200 - 4) / 10, 0.5);
        compare(item.bar.Accessible.role, Accessible.ScrollBar);
        verify(item.bar.Accessible.name.length > 0);
    }

    // A list that fits shows no bar, and one that grows past the window gets it.
    function test_hiddenWhileTheListFits() {
        const item = make(5);
        verify(!item.bar.visible);
        item.list.model = 50;
        tryVerify(() => item.bar.visible);
    }

    // Shown while the list moves, faded out after it stops; the pointer on it shows it too.
    function test_shownWhileActive() {
        const item = make();
        const handle = handleOf(item.bar);
        mouseMove(item, 50, 100);
        tryCompare(handle, "opacity", 0, 2000);
        mouseMove(item.bar, item.bar.width / 2, 100);
        tryCompare(handle, "opacity", 0.75);
        mouseMove(item, 50, 100);
        tryCompare(handle, "opacity", 0, 2000);
        item.list.flick(0, -2000);
        tryVerify(() => handle.opacity > 0);
        tryCompare(handle, "opacity", 0, 5000);
    }

    function test_dragScrolls_data() {
        return [
            { tag: "to the end", to: 400, contentY: 100 * 20 - 200 },
            { tag: "past the top", to: -100, contentY: 0 },
            { tag: "half way", to: 10 + (196 - 19.6) / 2, contentY: (2000 - 200) / 2 },
        ];
    }

    // The handle follows the pointer from where it was caught; the list is never scrolled past
    // its ends.
    function test_dragScrolls(data) {
        const item = make();
        const bar = item.bar;
        mousePress(bar, bar.width / 2, 10);
        mouseMove(bar, bar.width / 2, data.to);
        mouseRelease(bar, bar.width / 2, data.to);
        fuzzyCompare(item.list.contentY, data.contentY, 20);
    }

    // Pressing the track below the handle brings the handle's middle there.
    function test_trackPressJumps() {
        const item = make();
        const bar = item.bar;
        mouseClick(bar, bar.width / 2, 150);
        const handle = handleOf(bar);
        fuzzyCompare(handle.y + handle.height / 2, 150, 2);
        verify(item.list.contentY > 0);
    }

    // The wheel over the bar still scrolls the list.
    function test_wheelPassesToTheList() {
        const item = make();
        mouseWheel(item.bar, item.bar.width / 2, 100, 0, -240);
        tryVerify(() => item.list.contentY > 0);
    }
}
