import QtQuick
import QtTest
import Palvox.Ui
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

    // Another section of the settings, as the settings window builds its own.
    Component {
        id: otherComponent
        SettingsSection {
            width: 400
            header: "Phone"
            footer: "Do not disturb: none of your phones rings."
            SettingsRow {
                title: "Do not disturb"
                iconName: "do-not-disturb"
                value: ToggleSwitch {}
            }
        }
    }

    function init() {
        failOnWarning(/.?/);
    }

    // The items under `item` with this object name, in the order they are laid out.
    function named(item, name) {
        let found = [];
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName === name)
                found.push(child);
            found = found.concat(named(child, name));
        }
        return found;
    }

    function fontOf(text) {
        return [text.font.family, text.font.pointSize, text.font.pixelSize, text.font.weight].join();
    }

    function leftOf(item, root) {
        return item.mapToItem(root, 0, 0).x + (item.leftPadding ?? 0);
    }

    // It looks as every other section of the settings: its header, its rows' icons, titles and
    // switches and its footer line up with theirs, on the same card.
    function test_styledAsTheOtherSections() {
        const section = makeSection();
        const other = createTemporaryObject(otherComponent, testCase);
        for (const name of ["header", "footer"]) {
            const mine = findChild(section, name);
            verify(mine, name);
            compare(leftOf(mine, section), leftOf(findChild(other, name), other), name);
            compare(fontOf(mine), fontOf(findChild(other, name)), name);
        }
        const theirTitle = named(other, "rowTitle")[0];
        const titles = named(section, "rowTitle");
        compare(titles.length, 2);
        for (const title of titles) {
            compare(leftOf(title, section), leftOf(theirTitle, other), title.text);
            compare(fontOf(title), fontOf(theirTitle), title.text);
            compare(title.color, theirTitle.color, title.text);
        }
        for (const name of ["keepInTray", "openAtLogin"]) {
            const toggle = findChild(section, name);
            const right = toggle.mapToItem(section, toggle.width, 0).x;
            const theirs = findChild(other, "track").parent;
            compare(right, theirs.mapToItem(other, theirs.width, 0).x, name);
        }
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
        // Without a tray the row says why its switch is off.
        const why = data.tray ? "" : "This desktop has no system tray.";
        compare(findChild(section, "rowSubtitle").visible, !data.tray);
        compare(findChild(section, "rowSubtitle").text, why);
        compare(toggle.Accessible.description, why);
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
