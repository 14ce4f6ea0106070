import QtQuick
import QtTest
import Palvox.Ui.Account
import "../../Settled.js" as Settled

// The profile section's rows for each kind of user, and the picture flow: pick, crop, upload;
// an unreadable file; cancelling the cropper.
Item {
    id: scene
    width: 600
    height: 700

    Component {
        id: sectionComponent
        ProfileSection {
            name: "Jordan Okafor"
            email: ""
            extensionNumber: ""
            hasPicture: false
            uploading: false
        }
    }
    Component {
        id: cropComponent
        AvatarCropView {
            anchors.fill: parent
        }
    }
    PictureLoader {
        id: loader
    }
    SignalSpy {
        id: loadedSpy
        target: loader
        signalName: "loaded"
    }
    SignalSpy {
        id: spyA
    }
    SignalSpy {
        id: spyB
    }
    SignalSpy {
        id: failedSpy
        target: loader
        signalName: "failed"
    }

    TestCase {
        id: testCase
        name: "ProfileSection"
        when: windowShown

        function init() {
            loadedSpy.clear();
            failedSpy.clear();
            spyA.clear();
            spyB.clear();
        }

        function test_rows_data() {
            return [
                { tag: "bare", email: "", ext: "", picture: false, uploading: false },
                { tag: "full", email: "j@example.com", ext: "1001", picture: true, uploading: false },
                { tag: "uploading", email: "", ext: "1001", picture: true, uploading: true }
            ];
        }
        function test_rows(data) {
            const section = createTemporaryObject(sectionComponent, scene, {
                email: data.email, extensionNumber: data.ext, hasPicture: data.picture,
                uploading: data.uploading });
            compare(findChild(section, "email").visible, data.email !== "");
            compare(findChild(section, "extensionRow").visible, data.ext !== "");
            compare(findChild(section, "removePicture").visible, data.picture);
            compare(findChild(section, "badge").iconName, data.uploading ? "upload" : "camera");
            compare(findChild(section, "changePicture").Accessible.name, "Change picture");
        }

        // "Remove picture" by the pointer, Return or Space; a press gives it the focus without
        // the keyboard's ring.
        function test_removeAsksTheSession_data() {
            return [
                { tag: "click", key: -1 },
                { tag: "Return", key: Qt.Key_Return },
                { tag: "Space", key: Qt.Key_Space },
            ];
        }
        function test_removeAsksTheSession(data) {
            const section = createTemporaryObject(sectionComponent, scene, { hasPicture: true });
            const button = findChild(section, "removePicture");
            spyA.target = section;
            spyA.signalName = "removePicture";
            if (data.key >= 0) {
                button.forceActiveFocus(Qt.TabFocusReason);
                verify(button.visualFocus);
                keyClick(data.key);
            } else {
                mouseClick(button);
                verify(button.activeFocus);
                verify(!button.visualFocus);
            }
            compare(spyA.count, 1);
        }

        function test_unreadableFileFails() {
            loader.load(Qt.resolvedUrl("tst_ProfileSection.qml"));
            failedSpy.wait(5000);
            compare(loadedSpy.count, 0);
        }

        // "Use" without a gesture hands over one 512 × 512 square, then closes; "Cancel" and
        // Escape close with nothing.
        function test_cropper_data() {
            return [
                { tag: "use", key: -1, button: "use", done: 1 },
                { tag: "cancel", key: -1, button: "cancel", done: 0 },
                { tag: "Escape", key: Qt.Key_Escape, button: "", done: 0 },
                { tag: "Return", key: Qt.Key_Return, button: "", done: 1 }
            ];
        }
        function test_cropper(data) {
            loader.load(Qt.resolvedUrl("../data/landscape.png"));
            loadedSpy.wait(5000);
            const view = createTemporaryObject(cropComponent, scene, { image: loadedSpy.signalArguments[0][0] });
            view.forceActiveFocus();
            const done = spyA;
            done.target = view;
            done.signalName = "done";
            const closed = spyB;
            closed.target = view;
            closed.signalName = "closed";
            Settled.settle(testCase, view);
            if (data.key >= 0)
                keyClick(data.key);
            else
                mouseClick(findChild(view, data.button));
            compare(done.count, data.done);
            compare(closed.count, 1);
            if (data.done)
                verify(done.signalArguments[0][0].byteLength > 1000);
        }

        // Dragging the photo sideways moves it, within its limit.
        function test_dragMovesThePhoto() {
            loader.load(Qt.resolvedUrl("../data/landscape.png"));
            loadedSpy.wait(5000);
            const view = createTemporaryObject(cropComponent, scene, { image: loadedSpy.signalArguments[0][0] });
            Settled.settle(testCase, view);
            const photo = findChild(view, "photo");
            const area = findChild(view, "cropArea");
            const before = photo.x;
            const cx = area.width / 2;
            const cy = area.height / 2;
            mousePress(area, cx, cy);
            for (let dx = 5; dx <= 400; dx += 5)
                mouseMove(area, cx + dx, cy);
            mouseRelease(area, cx + 400, cy);
            verify(photo.x > before);
            // Never so far that the window would show the background.
            verify(photo.x <= (area.width - Math.min(area.width, area.height) + 48) / 2 + 1);
        }
    }
}
