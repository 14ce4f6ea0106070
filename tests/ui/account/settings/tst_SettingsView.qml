import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account
import AccountTest
import "../../Settled.js" as Settled

// The settings form over the app's objects, with the session at the development dashboard.
Item {
    id: top
    width: 520
    height: 820

    Component {
        id: settingsComponent

        SettingsView {
            anchors.fill: parent
        }
    }

    TestCase {
        id: test
        name: "SettingsView"
        when: windowShown

        property SettingsView view
        property SignalSpy dismissed: SignalSpy { signalName: "dismissRequested" }

        function init() {
            failOnWarning(/.?/);
            Session.error = "";
            view = createTemporaryObject(settingsComponent, top);
            verify(view);
            dismissed.clear();
            dismissed.target = view;
            Settled.settle(test, view);
        }

        function cleanup() {
            AccountRig.setAddressBookAvailable(true);
            PhoneContacts.requestEnabled(true);
            tryCompare(PhoneContacts, "reading", false, 10000);
            Session.error = "";
        }

        function part(name) {
            const found = findChild(view, name);
            verify(found, name);
            return found;
        }

        function test_signedOut() {
            AccountRig.signedOut();
            compare(part("profileSlot").visible, false);
            // The phone section comes first when nobody is signed in.
            const sections = part("sections");
            compare(sections.children[1].objectName, "phoneSection");
            compare(part("doNotDisturb").checked, false);
            compare(part("forwardingSummary").text, "Off");
            compare(part("serverHost").text, "127.0.0.1");
            compare(part("liveUpdates").text, "Not connected");
            compare(part("sipUser").text, Phone.accountUsername);
            // The switch stays off without a user.
            mouseClick(part("doNotDisturb"));
            compare(part("doNotDisturb").checked, false);
        }

        function test_signedIn() {
            verify(AccountRig.signIn());
            compare(part("forwardingSummary").text, "3 rules");
            compare(part("doNotDisturb").checked, false);
            tryCompare(part("liveUpdates"), "text", "Connected");
            compare(part("sipUser").text, "1001");
            compare(part("colleaguesRow").subtitle, "");
        }

        // The settings' switches are the app's own, as in the tray panel and the app's section:
        // the accent track while on, a grey one while off (not the stock style's dark track).
        function test_switchesLookAsTheApps_data() {
            return [{ tag: "do not disturb", name: "doNotDisturb" },
                    { tag: "contacts from address book", name: "addressBook" },
                    { tag: "colleagues in address book", name: "colleaguesExport" }];
        }
        function test_switchesLookAsTheApps(data) {
            const toggle = part(data.name);
            for (const on of [false, true]) {
                toggle.checked = on;
                verify(Qt.colorEqual(toggle.indicator.color,
                                     on ? Theme.accent : Theme.alpha(Theme.textSecondary, 0.45)),
                       `${data.name} ${on ? "on" : "off"}: ${toggle.indicator.color}`);
            }
        }

        // The switch moves at once and springs back when the server refuses.
        function test_refusedDoNotDisturbSpringsBack() {
            verify(AccountRig.signIn());
            AccountRig.slow("PATCH", "api/users/u-anna", 300, 500);
            const toggle = part("doNotDisturb");
            mouseClick(toggle);
            compare(toggle.checked, true);
            tryCompare(toggle, "checked", false, 10000);
            verify(Session.error !== "");
        }

        // End to end: the dashboard holds the switch and the live feed reports it.
        function test_doNotDisturbAccepted() {
            verify(AccountRig.signIn());
            const toggle = part("doNotDisturb");
            mouseClick(toggle);
            compare(toggle.checked, true);
            tryVerify(() => AccountRig.serverDoNotDisturb(), 10000);
            tryVerify(() => Live.presence.stateOf("u-anna") === "dnd", 10000);
            compare(Session.profile.doNotDisturb, true);
            mouseClick(toggle);
            tryVerify(() => !AccountRig.serverDoNotDisturb(), 10000);
            tryVerify(() => Live.presence.stateOf("u-anna") === "idle", 10000);
            compare(toggle.checked, false);
        }

        // An address book that does not answer: the switch springs back, the red line says why.
        function test_colleaguesExportRefused() {
            AccountRig.setAddressBookAvailable(false);
            const toggle = part("colleaguesExport");
            mouseClick(toggle);
            const line = part("colleaguesError");
            tryCompare(line, "visible", true, 10000);
            verify(line.text.indexOf("Colleagues in address book") >= 0, line.text);
            compare(toggle.checked, false);
            compare(part("colleaguesRow").subtitle, "");
        }

        function test_colleaguesExported() {
            verify(AccountRig.signIn());
            const toggle = part("colleaguesExport");
            mouseClick(toggle);
            tryCompare(toggle, "checked", true, 10000);
            tryVerify(() => /^\d+ colleagues$/.test(part("colleaguesRow").subtitle), 10000);
            mouseClick(toggle);
            tryCompare(toggle, "checked", false, 10000);
            compare(part("colleaguesRow").subtitle, "");
        }

        // The address book's switch: stored in the app's contacts object, its state under it.
        function test_addressBookSwitch_data() {
            return [
                { tag: "turned off", available: true, clicks: 1, on: false, state: /^Off$/ },
                { tag: "turned on again", available: true, clicks: 2, on: true,
                  state: /^\d+ contacts with a phone number$/ },
                { tag: "on, no address-book service", available: false, clicks: 2, on: true,
                  state: /^Not available on this desktop$/ },
            ];
        }

        function test_addressBookSwitch(data) {
            AccountRig.setAddressBookAvailable(data.available);
            const toggle = part("addressBook");
            compare(toggle.checked, true);
            for (let i = 0; i < data.clicks; ++i) {
                const before = PhoneContacts.enabled;
                mouseClick(toggle);
                tryCompare(PhoneContacts, "enabled", !before);
                tryCompare(PhoneContacts, "reading", false, 10000);
            }
            compare(toggle.checked, data.on);
            compare(PhoneContacts.authorized, data.on && data.available);
            verify(data.state.test(part("addressBookRow").subtitle), part("addressBookRow").subtitle);
            compare(toggle.Accessible.description, part("addressBookRow").subtitle);
        }

        // Opened for the contacts: the form scrolls to the switch, which takes the focus.
        function test_opensAtTheContactsSection() {
            verify(AccountRig.signIn());
            const compact = createTemporaryObject(settingsComponent, top, { height: 360, section: "contacts" });
            const toggle = findChild(compact, "addressBook");
            tryVerify(() => toggle.activeFocus);
            const y = toggle.mapToItem(compact, 0, 0).y;
            verify(y > 0 && y + toggle.height < compact.height, "switch at " + y);
            keyClick(Qt.Key_Space);
            tryCompare(PhoneContacts, "enabled", false);
        }

        // Tab through a form taller than its window: each control it reaches is scrolled into
        // view, down to "Sign out" and back up. A press on a control half in view leaves the
        // form where it is, so the release lands on the control and clicks it.
        function test_focusedControlInView() {
            verify(AccountRig.signIn());
            // The form of init() out of the Tab chain.
            view.visible = false;
            const holder = createTemporaryQmlObject("import QtQuick; Item { width: 520; height: 300 }", top);
            const compact = createTemporaryObject(settingsComponent, holder);
            Settled.settle(test, compact);
            const flick = findChild(compact, "form");
            verify(flick.contentHeight > 2 * flick.height, `${flick.contentHeight} in ${flick.height}`);
            const inView = item => {
                const y = item.mapToItem(flick, 0, 0).y;
                return y >= 0 && y + item.height <= flick.height;
            };
            compact.forceActiveFocus();
            const reached = [];
            for (const key of [Qt.Key_Tab, Qt.Key_Backtab]) {
                do {
                    keyClick(key);
                    const focused = top.Window.activeFocusItem;
                    verify(inView(focused), `${focused.objectName} out of view`);
                    reached.push(focused.objectName);
                } while (reached[reached.length - 1] !== (key === Qt.Key_Tab ? "signOut" : "doNotDisturb")
                         && reached.length < 30);
            }
            compare(reached, ["doNotDisturb", "forwardingLink", "addressBook", "colleaguesExport",
                              "signOut", "colleaguesExport", "addressBook", "forwardingLink",
                              "doNotDisturb"]);

            // "Sign out" with its lower half out of view.
            const signOut = findChild(compact, "signOut");
            flick.contentY = signOut.mapToItem(flick.contentItem, 0, 0).y + signOut.height / 2
                - flick.height;
            compact.forceActiveFocus();
            const before = flick.contentY;
            mouseClick(signOut, 20, 4);
            compare(flick.contentY, before);
            const dialog = findChild(compact, "signOutDialog");
            verify(dialog);
            tryCompare(dialog, "opened", true);
            keyClick(Qt.Key_Escape);
            tryCompare(dialog, "visible", false);
        }

        // A failed registration: "Offline" and the reason in red; gone once registered.
        function test_registrationFailed() {
            AccountRig.failRegistration("403 Forbidden");
            const badge = part("registrationBadge").item;
            compare(badge.label, "Offline");
            const reason = part("registrationFailure");
            compare(reason.visible, true);
            compare(reason.text, Phone.registration.text);
            verify(reason.text.indexOf("403 Forbidden") >= 0, reason.text);
            AccountRig.register_();
            compare(badge.label, "Online");
            compare(reason.visible, false);
        }

        // Every text a person reads on the form reaches a screen reader, word for word: as a
        // text of its own, or within the name or description of the control it belongs to.
        // Signed in and out, and with a failed registration's reason in red.
        function test_everyTextIsReadable_data() {
            return [{ tag: "signed out", signedIn: false, failure: "" },
                    { tag: "signed in", signedIn: true, failure: "" },
                    { tag: "registration failed", signedIn: true, failure: "403 Forbidden" }];
        }
        function test_everyTextIsReadable(data) {
            AccountRig.activateAccessibility();
            if (data.signedIn)
                verify(AccountRig.signIn());
            else
                AccountRig.signedOut();
            if (data.failure !== "")
                AccountRig.failRegistration(data.failure);
            // Made with accessibility on, as the window is under a screen reader.
            const form = createTemporaryObject(settingsComponent, top);
            Settled.settle(test, form);
            if (data.signedIn)
                tryCompare(findChild(form, "liveUpdates"), "text", "Connected");
            const readable = AccountRig.readableTexts(form);
            const shown = [];
            const collect = item => {
                if (!item.visible)
                    return;
                // A Text, or a component made of one (only a Text can be truncated).
                if (item.truncated !== undefined && item.text !== "")
                    shown.push(item.text);
                for (let i = 0; i < item.children.length; ++i)
                    collect(item.children[i]);
            };
            collect(form);
            verify(shown.indexOf("Connected") >= 0 || !data.signedIn, shown.join(" | "));
            for (const text of shown)
                verify(readable.some(said => said.indexOf(text) >= 0),
                       `"${text}" is not in: ${readable.join(" | ")}`);
        }

        function test_signOutChoice_data() {
            return [
                { tag: "remove this computer", button: "signOutRemove", removes: true,
                  text: "Sign out and remove this computer" },
                { tag: "keep the device", button: "signOutKeep", removes: false,
                  text: "Sign out, keep the device" }
            ];
        }

        // Each choice asks the session, which removes the device (or not) and always revokes,
        // then the window closes.
        function test_signOutChoice(data) {
            verify(AccountRig.signIn());
            AccountRig.forgetRequests();
            mouseClick(part("signOut"));
            const dialog = part("signOutDialog");
            tryCompare(dialog, "opened", true);
            compare(findChild(dialog, data.button).text, data.text);
            findChild(dialog, data.button).clicked();
            tryCompare(dismissed, "count", 1, 10000);
            compare(Session.state, Session.SignedOut);
            const seen = AccountRig.requests();
            const removal = seen.findIndex(r => r.startsWith("DELETE api/devices/"));
            const revoke = seen.indexOf("POST oauth/revoke");
            verify(revoke >= 0, seen.join(", "));
            if (data.removes)
                verify(removal >= 0 && removal < revoke, seen.join(", "));
            else
                compare(removal, -1);
            compare(dialog.visible, false);
        }

        // A device that could not be removed is said; the sign-out still happens.
        function test_failedRemovalIsShown() {
            verify(AccountRig.signIn());
            AccountRig.refuse("DELETE", "api/devices/" + AccountRig.deviceId(), 500);
            mouseClick(part("signOut"));
            const dialog = part("signOutDialog");
            tryCompare(dialog, "opened", true);
            findChild(dialog, "signOutRemove").clicked();
            tryCompare(dismissed, "count", 1, 10000);
            verify(Session.error.indexOf("This computer could not be removed") === 0, Session.error);
        }

        function test_dismissingTheDialogChangesNothing() {
            verify(AccountRig.signIn());
            AccountRig.forgetRequests();
            mouseClick(part("signOut"));
            const dialog = part("signOutDialog");
            tryCompare(dialog, "opened", true);
            keyClick(Qt.Key_Escape);
            tryCompare(dialog, "visible", false);
            compare(Session.state, Session.SignedIn);
            compare(AccountRig.requests().length, 0);
            compare(dismissed.count, 0);
            mouseClick(part("signOut"));
            tryCompare(dialog, "opened", true);
            dialog.close();
        }

        // The form's own buttons: Return and Space from the keyboard, with the focus ring; a
        // press takes the focus too, without the ring.
        function test_formButtonKeys_data() {
            return [
                { tag: "forwarding, Return", name: "forwardingLink", key: Qt.Key_Return },
                { tag: "forwarding, Space", name: "forwardingLink", key: Qt.Key_Space },
                { tag: "sign out, Return", name: "signOut", key: Qt.Key_Return },
                { tag: "sign out, Space", name: "signOut", key: Qt.Key_Space },
            ];
        }
        function test_formButtonKeys(data) {
            verify(AccountRig.signIn());
            const button = part(data.name);
            button.forceActiveFocus(Qt.TabFocusReason);
            verify(button.visualFocus);
            keyClick(data.key);
            if (data.name === "forwardingLink") {
                compare(part("forwardingPage").active, true);
                view.showsForwarding = false;
            } else {
                const dialog = part("signOutDialog");
                tryCompare(dialog, "opened", true);
                keyClick(Qt.Key_Escape);
                tryCompare(dialog, "visible", false);
                compare(Session.state, Session.SignedIn);
            }
            compare(dismissed.count, 0);
            mousePress(button);
            verify(button.activeFocus);
            verify(!button.visualFocus);
            // Let go outside: no click.
            mouseMove(button, -10, -10);
            mouseRelease(button, -10, -10);
            compare(part("forwardingPage").active, false);
        }

        function test_forwardingLinkOpensTheEditor() {
            verify(AccountRig.signIn());
            const page = part("forwardingPage");
            part("forwardingLink").forceActiveFocus();
            keyClick(Qt.Key_Return);
            compare(page.active, true);
            compare(part("settingsForm").visible, false);
            mouseClick(findChild(page.item, "back"));
            compare(page.active, false);
            compare(part("settingsForm").visible, true);
        }
    }
}
