import QtQuick
import QtTest
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test.CallSheets
import "../../../Settled.js" as Settled

// Pictures of the sheet, the conference view and the recording pill in their states, in the
// palette the run was started with; saved as <state>-<scheme>.png when a folder is given.
TestCase {
    id: testCase
    name: "CallSheetPictures"
    width: 420
    height: 520
    when: windowShown
    visible: true

    readonly property var roster: ({
        id: "conf-a",
        locked: true,
        hostUserId: "u-anna",
        participants: [
            { id: "p-ben", party: { number: "202", name: "Ben Okafor", userId: "u-ben" },
              joinedAt: "2026-12-15T10:00:00Z", muted: true, talking: true,
              quality: { level: "fair" } },
            { id: "p-anna", party: { number: "201", name: "Änna Lindqvist", userId: "u-anna" },
              joinedAt: "2026-12-15T10:05:00Z", muted: false, talking: false,
              quality: { level: "good" } },
            { id: "p-out", party: { number: "+4930555123" }, muted: false, talking: true,
              quality: { level: "poor" } },
            { id: "p-chloe", party: { number: "203", name: "Chloé Dubois-Delacroix-Montfort",
                                      userId: "u-chloe" },
              joinedAt: "2026-12-15T10:02:00Z", muted: false, talking: false }
        ]
    })

    Rectangle {
        id: stage
        anchors.fill: parent
        color: Theme.background
    }

    Component {
        id: sheetComponent
        TransferSheet {
            directory: Fixtures.directory
            meId: "u-anna"
            activeCallId: "call-1"
        }
    }

    Component {
        id: conferenceComponent
        ConferenceView {
            x: 20
            y: 30
            width: 340
            directory: Fixtures.directory
            meId: "u-anna"
        }
    }

    Component {
        id: pillsComponent
        Column {
            x: 20
            y: 30
            spacing: 16
            RecordPill {
                offered: true
                recording: false
            }
            RecordPill {
                offered: true
                recording: true
            }
            RecordPill {
                offered: true
                recording: false
                busy: true
            }
        }
    }

    function init() {
        failOnWarning(/.?/);
    }

    function save(state) {
        Settled.settle(testCase, stage);
        if (Fixtures.picturesFolder === "")
            return;
        let saved = false;
        const path = Fixtures.picturesFolder + "/" + state + "-" + Fixtures.scheme + ".png";
        testCase.Window.window.contentItem.grabToImage(result => {
            saved = result.saveToFile(path);
        });
        tryVerify(() => saved, 5000, path);
    }

    function test_sheetTransferTyped() {
        const sheet = createTemporaryObject(sheetComponent, stage);
        sheet.present(TransferSheet.Transfer);
        tryVerify(() => sheet.opened);
        findChild(sheet.contentItem, "search").text = "20";
        save("TransferSheetTyped");
    }

    function test_sheetAddParticipant() {
        const sheet = createTemporaryObject(sheetComponent, stage);
        sheet.present(TransferSheet.AddParticipant);
        tryVerify(() => sheet.opened);
        save("TransferSheetAddParticipant");
    }

    function test_sheetAddCallName() {
        const sheet = createTemporaryObject(sheetComponent, stage);
        sheet.present(TransferSheet.AddCall);
        tryVerify(() => sheet.opened);
        findChild(sheet.contentItem, "search").text = "jose";
        save("TransferSheetAddCallName");
    }

    function test_conferenceHost() {
        createTemporaryObject(conferenceComponent, stage,
                              { conference: Fixtures.conference(testCase.roster), isHost: true });
        save("ConferenceHost");
    }

    function test_conferenceHostMenu() {
        const made = createTemporaryObject(conferenceComponent, stage,
                                           { conference: Fixtures.conference(testCase.roster),
                                             isHost: true });
        mouseClick(findChild(made, "options"));
        tryVerify(() => findChild(made, "optionsMenu").opened);
        save("ConferenceHostOptions");
    }

    function test_conferenceGuest() {
        const json = JSON.parse(JSON.stringify(testCase.roster));
        json.locked = false;
        createTemporaryObject(conferenceComponent, stage,
                              { conference: Fixtures.conference(json), isHost: false,
                                compact: false });
        save("ConferenceGuestWide");
    }

    function test_conferenceConfirmEnd() {
        const made = createTemporaryObject(conferenceComponent, stage,
                                           { conference: Fixtures.conference(testCase.roster),
                                             isHost: true });
        findChild(made, "confirmEnd").open();
        tryVerify(() => findChild(made, "confirmEnd").opened);
        save("ConferenceConfirmEnd");
    }

    function test_recordPills() {
        createTemporaryObject(pillsComponent, stage);
        save("RecordPill");
    }
}
