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

    // Forty participants: three rows and a half in sight, the rest scrolls.
    function crowd() {
        const names = ["Ben Okafor", "Chloé Dubois", "Jürgen Müller", "Zoë Nakamura",
                       "Åsa Sigurðsson", "José Álvarez", "Łukasz Nowak"];
        const participants = [];
        for (let i = 0; i < 40; ++i)
            participants.push({ id: "p-" + i,
                                party: { number: String(300 + i), name: names[i % names.length] },
                                joinedAt: new Date(Date.UTC(2026, 11, 15, 10, i)).toISOString(),
                                muted: i % 6 === 2, talking: i % 9 === 4,
                                quality: { level: ["good", "fair", "poor"][i % 3] } });
        participants[0].party = { number: "201", name: "Änna Lindqvist", userId: "u-anna" };
        return { id: "conf-c", locked: false, hostUserId: "u-anna", participants: participants };
    }

    function test_conferenceCrowd() {
        createTemporaryObject(conferenceComponent, stage,
                              { conference: Fixtures.conference(crowd()), isHost: true });
        save("ConferenceCrowd");
    }

    // Scrolled down from the keyboard: the tile with the focus shows its ring.
    function test_conferenceCrowdScrolled() {
        const made = createTemporaryObject(conferenceComponent, stage,
                                           { conference: Fixtures.conference(crowd()),
                                             isHost: true });
        const grid = findChild(made, "tiles");
        grid.forceActiveFocus();
        tryVerify(() => grid.activeFocus, 5000, "the tiles focused");
        for (let i = 0; i < 5; ++i)
            keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Right);
        compare(grid.currentIndex, 21);
        const current = grid.currentItem;
        verify(current.activeFocus);
        // The grid scrolls the tile into sight as an animation.
        tryVerify(() => current.y >= grid.contentY
                        && current.y + current.height <= grid.contentY + grid.height);
        save("ConferenceCrowdScrolled");
    }

    function test_recordPills() {
        createTemporaryObject(pillsComponent, stage);
        save("RecordPill");
    }
}
