import QtQuick
import QtQuick.Window
import QtTest
import Palvox.Ui.Browse
import "../../Settled.js" as Settled

// The Voicemail section in a window of its own, on the app's objects: its player plays only
// while the section is on screen, and stops when the section is left or its window is closed or
// minimised, though the section's item stays visible.
Item {
    id: scene

    Component {
        id: windowComponent
        Window {
            width: 520
            height: 600
            visible: true
            property alias view: view
            VoicemailView {
                id: view
                anchors.fill: parent
            }
        }
    }

    TestCase {
        id: testCase
        name: "VoicemailScreen"
        when: windowShown

        function test_playbackFollowsTheScreen_data() {
            return [
                { tag: "section left", leave: w => { w.view.visible = false; } },
                { tag: "window closed", leave: w => w.close() },
                { tag: "window minimised", leave: w => w.showMinimized() },
            ];
        }
        function test_playbackFollowsTheScreen(data) {
            const win = createTemporaryObject(windowComponent, scene);
            Settled.settle(testCase, win.contentItem);
            const actions = findChild(win.view, "actions");
            verify(actions.shown);
            data.leave(win);
            tryCompare(actions, "shown", false);
            verify(win.view.visible === (data.tag !== "section left"));
            win.view.visible = true;
            win.showNormal();
            tryCompare(actions, "shown", true);
        }

        // Deleting asks first, with Delete and Cancel buttons; Escape cancels.
        function test_deleteAsks() {
            const win = createTemporaryObject(windowComponent, scene);
            Settled.settle(testCase, win.contentItem);
            // Made by the first ask.
            compare(findChild(win.view, "confirmDelete"), null);
            win.view.askDelete("m-1");
            const dialog = findChild(win.view, "confirmDelete");
            tryCompare(dialog, "opened", true);
            compare(findChild(dialog, "deleteConfirm").text, "Delete");
            compare(findChild(dialog, "deleteCancel").text, "Cancel");
            keyClick(Qt.Key_Escape);
            tryCompare(dialog, "visible", false);
        }
    }
}
