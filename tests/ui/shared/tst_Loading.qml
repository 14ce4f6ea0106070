import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "Loading"
    width: 480
    height: 500
    visible: true
    when: windowShown

    Component { id: skeletonComponent; SkeletonList { width: 400; height: 480 } }
    Component { id: errorComponent; LoadErrorView { width: 400; height: 300 } }
    Component { id: bannerComponent; StaleBanner { width: 400 } }
    SignalSpy { id: retrySpy; signalName: "retry" }

    function init() {
        failOnWarning(/.?/);
        retrySpy.clear();
    }

    function rowTitles(skeleton) {
        const titles = [];
        const rows = findChild(skeleton, "skeletonRows");
        for (let i = 0; i < rows.children.length; ++i)
            if (rows.children[i].title !== undefined)
                titles.push(rows.children[i].title);
        return titles;
    }

    function test_skeletonRows_data() {
        const eight = ["Placeholder name", "Name here", "Name here", "Placeholder name",
                       "Name here", "Name here", "Placeholder name", "Name here"];
        return [
            { tag: "none", rows: 0, hidden: false, titles: [] },
            { tag: "eight", rows: 8, hidden: false, titles: eight },
            // Made hidden (a list screen with rows to show), it makes its rows once shown.
            { tag: "eight, hidden at first", rows: 8, hidden: true, titles: eight },
        ];
    }

    function test_skeletonRows(data) {
        const skeleton = createTemporaryObject(skeletonComponent, testCase,
                                               { rows: data.rows, visible: !data.hidden });
        if (data.hidden) {
            compare(rowTitles(skeleton), []);
            skeleton.visible = true;
        }
        compare(rowTitles(skeleton), data.titles);
        compare(skeleton.Accessible.name, "Loading");
        // It pulses even when empty.
        const rows = findChild(skeleton, "skeletonRows");
        tryVerify(() => rows.opacity < 0.9, 3000);
    }

    // A list keeps its skeleton hidden once loaded: the rows go, and come back when it shows again.
    function test_skeletonRowsOnlyWhileShown() {
        const skeleton = createTemporaryObject(skeletonComponent, testCase, { rows: 3 });
        compare(rowTitles(skeleton).length, 3);
        skeleton.visible = false;
        tryVerify(() => rowTitles(skeleton).length === 0);
        skeleton.visible = true;
        compare(rowTitles(skeleton), ["Placeholder name", "Name here", "Name here"]);
    }

    function test_loadError_data() {
        return [ { tag: "message", message: "The server did not answer." },
                 { tag: "empty message", message: "" } ];
    }

    function test_loadError(data) {
        const view = createTemporaryObject(errorComponent, testCase, { message: data.message });
        compare(findChild(view, "title").text, "Could not load");
        compare(findChild(view, "message").visible, data.message !== "");
        const button = findChild(view, "tryAgain");
        verify(button.visible);
        retrySpy.target = view;
        mouseClick(button);
        mouseClick(button);
        compare(retrySpy.count, 2, "presses are not merged");
        button.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(retrySpy.count, 3);
    }

    function test_staleBanner_data() {
        return [ { tag: "wide", width: 460 }, { tag: "narrow", width: 200 } ];
    }

    function test_staleBanner(data) {
        const banner = createTemporaryObject(bannerComponent, testCase, { width: data.width });
        const button = findChild(banner, "banner");
        compare(button.x, 16);
        compare(button.width, data.width - 32);
        compare(button.text, "Offline. Showing saved data, click to retry");
        retrySpy.target = banner;
        mouseClick(button);
        compare(retrySpy.count, 1);
        button.forceActiveFocus();
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_Return);
        compare(retrySpy.count, 3);
    }
}
