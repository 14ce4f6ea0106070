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

        function picture(item, name) {
            Settled.settle(picturesCase, item);
            grabImage(top).save(AccountRig.picturesDir + "/" + name + ".png");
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
            sheet.close();
            tryCompare(sheet, "visible", false);
            mouseClick(row);
            tryCompare(findChild(row, "targetMenu"), "opened", true);
            mouseClick(findChild(row, "chooseNumber"));
            const dialog = findChild(row, "numberDialog");
            tryCompare(dialog, "opened", true);
            picture(editor, "forwarding-number");
            dialog.close();
        }
    }
}
