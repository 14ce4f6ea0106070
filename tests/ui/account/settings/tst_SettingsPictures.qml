import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account
import AccountTest
import "../../Settled.js" as Settled

// Pictures of the settings window and the forwarding editor in their states, written when
// KQ_PICTURES_DIR names a folder (the pictures_ui-account tests, light and dark).
Rectangle {
    id: top
    width: 520
    height: 840
    color: Theme.background

    Component {
        id: settingsComponent

        SettingsView {
            anchors.fill: parent
        }
    }

    Component {
        id: editorComponent

        ForwardingView {
            anchors.fill: parent
        }
    }

    TestCase {

        id: picturesCase
        name: "SettingsPictures"
        when: windowShown

        function init() {
            if (AccountRig.picturesDir === "")
                skip("no folder for pictures");
            failOnWarning(/.?/);
            Session.error = "";
        }

        // The contrast ratio of two colours, from their relative luminance.
        function contrast(a, b) {
            const luminance = c => {
                const linear = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
                return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
            };
            const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
            return (high + 0.05) / (low + 0.05);
        }

        function picture(item, name, area) {
            Settled.settle(picturesCase, item);
            grabImage(area ?? top).save(AccountRig.picturesDir + "/" + name + ".png");
        }

        function test_settingsSignedIn() {
            verify(AccountRig.signIn());
            AccountRig.register_();
            const view = createTemporaryObject(settingsComponent, top);
            tryCompare(findChild(view, "liveUpdates"), "text", "Connected");
            picture(view, "settings-signed-in");
        }

        function test_settingsSignedOut() {
            AccountRig.signedOut();
            const view = createTemporaryObject(settingsComponent, top);
            picture(view, "settings-signed-out");
        }

        function test_settingsFailures() {
            verify(AccountRig.signIn());
            AccountRig.failRegistration("403 Forbidden");
            AccountRig.setAddressBookAvailable(false);
            const view = createTemporaryObject(settingsComponent, top);
            mouseClick(findChild(view, "colleaguesExport"));
            tryCompare(findChild(view, "colleaguesError"), "visible", true, 10000);
            picture(view, "settings-failures");
            AccountRig.setAddressBookAvailable(true);
        }

        // The address book's switch in its three states, the form opened at it.
        function test_addressBookStates_data() {
            return [
                { tag: "on", enabled: true, available: true },
                { tag: "off", enabled: false, available: true },
                { tag: "not-available", enabled: true, available: false },
            ];
        }

        function test_addressBookStates(data) {
            verify(AccountRig.signIn());
            if (PhoneContacts.people.length === 0) {
                AccountRig.addContact("Ada Lovelace", "+44 20 7946 0018");
                AccountRig.addContact("Grace Hopper", "+1 202 555 0147");
            }
            AccountRig.setAddressBookAvailable(data.available);
            PhoneContacts.requestEnabled(data.enabled);
            tryCompare(PhoneContacts, "reading", false, 10000);
            const view = createTemporaryObject(settingsComponent, top, { section: "contacts" });
            tryVerify(() => findChild(view, "addressBook").activeFocus);
            picture(view, "settings-address-book-" + data.tag);
            AccountRig.setAddressBookAvailable(true);
            PhoneContacts.requestEnabled(true);
            tryCompare(PhoneContacts, "reading", false, 10000);
        }

        // The focus ring of the form's buttons, reached from the keyboard.
        function test_settingsKeyboardFocus_data() {
            return [
                { tag: "forwarding", name: "forwardingLink" },
                { tag: "sign-out", name: "signOut" },
            ];
        }

        function test_settingsKeyboardFocus(data) {
            verify(AccountRig.signIn());
            const view = createTemporaryObject(settingsComponent, top);
            findChild(view, data.name).forceActiveFocus(Qt.TabFocusReason);
            picture(view, "settings-focus-" + data.tag);
        }

        // In a window of the least height, Tab down to "Sign out" scrolls it into view.
        function test_settingsShortWindowFocus() {
            verify(AccountRig.signIn());
            const holder = createTemporaryQmlObject("import QtQuick; Item { width: 520; height: 480 }", top);
            const view = createTemporaryObject(settingsComponent, holder);
            Settled.settle(picturesCase, view);
            findChild(view, "signOut").forceActiveFocus(Qt.TabFocusReason);
            picture(view, "settings-short-focus-sign-out", holder);
        }

        function test_signOutDialog() {
            verify(AccountRig.signIn());
            const view = createTemporaryObject(settingsComponent, top);
            mouseClick(findChild(view, "signOut"));
            tryCompare(findChild(view, "signOutDialog"), "opened", true);
            picture(view, "settings-sign-out-dialog");
            findChild(view, "signOutDialog").close();
        }

        function test_forwarding() {
            verify(AccountRig.signIn());
            const editor = createTemporaryObject(editorComponent, top);
            picture(editor, "forwarding");
            editor.draft.choose(ForwardingDraft.Always, ForwardingDraft.Hangup);
            picture(editor, "forwarding-all-calls");
        }

        function test_forwardingMenuAndSheets() {
            verify(AccountRig.signIn());
            const editor = createTemporaryObject(editorComponent, top);
            const row = findChild(editor, "noAnswer");
            mouseClick(row);
            tryCompare(findChild(row, "targetMenu"), "opened", true);
            picture(editor, "forwarding-menu");
            mouseClick(findChild(row, "chooseColleague"));
            const sheet = findChild(row, "pickerSheet");
            tryCompare(sheet, "opened", true);
            picture(editor, "forwarding-picker");
            const search = findChild(sheet.contentItem, "pickerSearch");
            verify(contrast(search.color, search.background.color) >= 4.5,
                   `${search.color} on ${search.background.color}`);
            sheet.close();
            tryCompare(sheet, "visible", false);
            mouseClick(row);
            tryCompare(findChild(row, "targetMenu"), "opened", true);
            mouseClick(findChild(row, "chooseNumber"));
            const dialog = findChild(row, "numberDialog");
            tryCompare(dialog, "opened", true);
            picture(editor, "forwarding-number");
            // A number pasted with its label can be taken; it reads on the field in either look.
            const field = findChild(dialog.contentItem, "numberField");
            field.text = "Tel. +49 (30) 123-45";
            picture(editor, "forwarding-number-label");
            verify(contrast(field.color, field.background.color) >= 4.5,
                   `${field.color} on ${field.background.color}`);
            dialog.close();
        }
    }
}
