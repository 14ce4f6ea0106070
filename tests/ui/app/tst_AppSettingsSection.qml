import QtQuick
import QtTest
import Palvox.Ui.App

TestCase {
    id: testCase
    name: "AppSettingsSection"
    width: 420
    height: 300
    visible: true
    when: windowShown

    readonly property string keeps: "Closing the window keeps palvox KQ in the system tray, so calls still reach this computer."
    readonly property string quits: "Closing the window quits palvox KQ; calls then only reach your other devices."

    Component {
        id: sectionComponent
        AppSettingsSection {
            id: owner
            width: 400
            keepInTray: true
            trayAvailable: true
            openAtLogin: false
            loginError: ""
            // The owner: keeps what it is asked, or refuses "open at login" with a reason.
            property bool refuseLogin: false
            onKeepInTrayToggled: keep => owner.keepInTray = keep
            onOpenAtLoginToggled: open => {
                if (owner.refuseLogin) {
                    owner.loginError = "Could not write the autostart entry: read-only";
                } else {
                    owner.loginError = "";
                    owner.openAtLogin = open;
                }
            }
        }
    }

    function init() {
        failOnWarning(/.?/);
    }

    function makeSection(properties) {
        const section = createTemporaryObject(sectionComponent, testCase, properties || {});
        verify(section);
        return section;
    }

    // Without a tray the switch is off and cannot be switched, and says why.
    function test_footerSaysWhatClosingDoes_data() {
        return [
            { tag: "kept, tray there", keep: true, tray: true, on: true, footer: testCase.keeps },
            { tag: "not kept", keep: false, tray: true, on: false, footer: testCase.quits },
            { tag: "kept, but no tray", keep: true, tray: false, on: false, footer: testCase.quits },
        ];
    }

    function test_footerSaysWhatClosingDoes(data) {
        const section = makeSection({ keepInTray: data.keep, trayAvailable: data.tray });
        const toggle = findChild(section, "keepInTray");
        compare(toggle.checked, data.on);
        compare(toggle.enabled, data.tray);
        compare(findChild(section, "noTray").visible, !data.tray);
        compare(findChild(section, "footer").text, data.footer);
        mouseClick(toggle);
        compare(toggle.checked, data.tray ? !data.on : false);
    }

    function test_traySwitchFlipsTheFooter() {
        const section = makeSection();
        mouseClick(findChild(section, "keepInTray"));
        compare(section.keepInTray, false);
        compare(findChild(section, "footer").text, testCase.quits);
        mouseClick(findChild(section, "keepInTray"));
        compare(findChild(section, "footer").text, testCase.keeps);
    }

    function test_refusedLoginChangeSpringsBack() {
        const section = makeSection({ refuseLogin: true });
        const toggle = findChild(section, "openAtLogin");
        mouseClick(toggle);
        compare(toggle.checked, false);
        verify(findChild(section, "loginError").visible);
        // The next successful change takes the message away.
        section.refuseLogin = false;
        mouseClick(toggle);
        compare(toggle.checked, true);
        verify(!findChild(section, "loginError").visible);
        // And the keyboard works the switch too.
        toggle.forceActiveFocus();
        keyClick(Qt.Key_Space);
        compare(toggle.checked, false);
    }
}
