import QtQuick
import Palvox.Services
import Palvox.Ui

// The settings window's content: the form of sections, the forwarding editor pushed over it,
// and the sign-out with its confirmation. Everything shown is read from the app's objects and
// every change goes through their operations; the screen keeps only transient flags.
//
// The form itself is plain Qt Quick; what uses Qt Quick Controls (the forwarding editor, the
// sign-out's confirmation) is read from its file when first opened, so opening the window
// loads no Qt Quick Controls.
Rectangle {
    id: root

    // Sections built elsewhere, placed in their slots unchanged: the user's picture and
    // extension (shown only while a user is signed in) and the application's own settings.
    property Component profileSection: null
    property Component appSection: null
    // The registration badge of the call screens, when the app hands it in.
    property Component registrationBadge: defaultBadge

    // The section to show when the window opens: "contacts" scrolls to the address book's
    // switch and gives it the focus (the directory's "Allow contacts in Settings" leads there).
    property string section: ""

    // A sign-out is running; the window closes once the session has let the user go.
    property bool signingOut: false

    // The window should close.
    signal dismissRequested()

    function signOut(removeDevice) {
        if (signOutDialog)
            signOutDialog.close();
        signingOut = true;
        Session.requestSignOut(removeDevice);
    }

    // The sign-out's confirmation (SignOutDialog), made the first time it is asked for.
    property var signOutDialog: null

    function confirmSignOut() {
        if (!signOutDialog) {
            const component = Qt.createComponent(Qt.resolvedUrl("SignOutDialog.qml"));
            if (component.status !== Component.Ready) {
                console.warn(component.errorString());
                return;
            }
            signOutDialog = component.createObject(root, {
                width: Qt.binding(() => Math.min(400, root.width - 40))
            });
            signOutDialog.chosen.connect(removeDevice => root.signOut(removeDevice));
        }
        signOutDialog.open();
    }

    function openForwarding() {
        showsForwarding = true;
    }

    function revealSection() {
        if (section !== "contacts")
            return;
        showsForwarding = false;
        flick.contentY = Math.max(0, Math.min(contactsSection.y,
                                              flick.contentHeight - flick.height));
        addressBookSwitch.forceActiveFocus(Qt.TabFocusReason);
    }

    // Once the form has been laid out.
    onSectionChanged: revealTimer.restart()
    Component.onCompleted: revealTimer.restart()

    Timer {
        id: revealTimer
        interval: 0
        onTriggered: root.revealSection()
    }

    // The forwarding editor is shown over the form; it is built anew each time.
    property bool showsForwarding: false

    color: Theme.background
    focus: true

    Connections {
        target: Session
        // Session.reset() always hands over "no user", also when nobody was signed in.
        function onMeChanged() {
            if (root.signingOut && !Session.hasMe) {
                root.signingOut = false;
                root.dismissRequested();
            }
        }
    }

    Component {
        id: defaultBadge

        RegistrationBadge {
            kind: Phone.registration.kind
            doNotDisturb: Session.profile.doNotDisturb
            horizontalPadding: 0
            verticalPadding: 0
        }
    }

    Keys.onEscapePressed: {
        if (showsForwarding)
            showsForwarding = false;
        else
            dismissRequested();
    }

    Loader {
        id: forwardingPage
        objectName: "forwardingPage"
        anchors.fill: parent
        active: root.showsForwarding
        visible: active
        focus: active
        // By file: the editor's Qt Quick Controls load with it, not with the form.
        source: active ? Qt.resolvedUrl("ForwardingView.qml") : ""
    }

    Connections {
        target: forwardingPage.item
        ignoreUnknownSignals: true
        function onDone() {
            root.showsForwarding = false;
        }
    }

    Item {
        objectName: "settingsForm"
        anchors.fill: parent
        visible: !root.showsForwarding

        Text {
            id: title
            x: 20
            y: 14
            text: qsTr("Settings")
            font: Theme.headline
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        ListScrollBar {
            flickable: flick
        }

        // Tab through the form shows each control it reaches.
        FocusInView {
            flickable: flick
        }

        Flickable {
            id: flick
            objectName: "form"
            anchors.top: title.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: sections.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: sections
                objectName: "sections"
                x: 20
                width: flick.width - 40
                spacing: 22

                Loader {
                    objectName: "profileSlot"
                    width: parent.width
                    active: Session.hasMe && root.profileSection !== null
                    visible: active
                    sourceComponent: root.profileSection
                }

                SettingsSection {
                    objectName: "phoneSection"
                    width: parent.width
                    footer: qsTr("Do not disturb: none of your phones rings, also not for group calls.")

                    SettingsRow {
                        title: qsTr("Do not disturb")
                        iconName: "do-not-disturb"
                        value: ToggleSwitch {
                            objectName: "doNotDisturb"
                            Accessible.name: qsTr("Do not disturb")
                            // Follows the user's switch at the server; a refused change
                            // springs back with it.
                            checked: Session.profile.doNotDisturb
                            onToggled: {
                                const wanted = checked;
                                checked = Qt.binding(() => Session.profile.doNotDisturb);
                                Session.profile.requestDoNotDisturb(wanted);
                            }
                        }
                    }

                    ButtonBase {
                        id: forwardingLink
                        objectName: "forwardingLink"
                        width: parent.width
                        implicitHeight: forwardingRow.implicitHeight
                        focusOnPress: true
                        Accessible.name: qsTr("Forwarding") + ", " + Session.profile.forwardingSummary
                        onClicked: root.openForwarding()
                        Keys.onReturnPressed: root.openForwarding()

                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radiusLarge
                            color: forwardingLink.down ? Theme.alpha(Theme.muted, 0.14) : "transparent"
                            border.width: forwardingLink.visualFocus ? Theme.focusRing : 0
                            border.color: Theme.accent
                        }

                        SettingsRow {
                            id: forwardingRow
                            title: qsTr("Forwarding")
                            iconName: "phone-forwarded"
                            separatorVisible: false
                            value: Row {
                                spacing: 6

                                Text {
                                    objectName: "forwardingSummary"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Session.profile.forwardingSummary
                                    font: Theme.body
                                    color: Theme.textSecondary
                                }

                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 14
                                    height: 14
                                    name: "chevron-right"
                                    color: Theme.textSecondary
                                }
                            }
                        }
                    }
                }

                SettingsSection {
                    id: contactsSection
                    objectName: "colleaguesSection"
                    width: parent.width
                    header: qsTr("Contacts")
                    footer: qsTr("Names and photos stay on this computer.") + " "
                            + qsTr("Adds colleagues with a direct number to your contacts (group \"palvox KQ\"). Turning it off removes them again.")

                    SettingsRow {
                        id: addressBookRow
                        objectName: "addressBookRow"
                        title: qsTr("Contacts from address book")
                        iconName: "person"
                        subtitle: !PhoneContacts.enabled ? qsTr("Off")
                                  : PhoneContacts.reading ? qsTr("Reading…")
                                  : PhoneContacts.authorized ? qsTr("%1 contacts with a phone number").arg(PhoneContacts.numberedContacts)
                                  : qsTr("Not available on this desktop")
                        value: ToggleSwitch {
                            id: addressBookSwitch
                            objectName: "addressBook"
                            Accessible.name: qsTr("Contacts from address book")
                            Accessible.description: addressBookRow.subtitle
                            checked: PhoneContacts.enabled
                            onToggled: {
                                const wanted = checked;
                                checked = Qt.binding(() => PhoneContacts.enabled);
                                PhoneContacts.requestEnabled(wanted);
                            }
                        }
                    }

                    SettingsRow {
                        objectName: "colleaguesRow"
                        title: qsTr("Colleagues in address book")
                        iconName: "colleagues-export"
                        separatorVisible: ColleagueContacts.hasLastError
                        subtitle: !ColleagueContacts.enabled ? ""
                                  : ColleagueContacts.syncing ? qsTr("Updating…")
                                  : qsTr("%1 colleagues").arg(ColleagueContacts.count)
                        value: ToggleSwitch {
                            objectName: "colleaguesExport"
                            Accessible.name: qsTr("Colleagues in address book")
                            checked: ColleagueContacts.enabled
                            onToggled: {
                                const wanted = checked;
                                checked = Qt.binding(() => ColleagueContacts.enabled);
                                ColleagueContacts.setEnabled(wanted);
                            }
                        }
                    }

                    SettingsNote {
                        objectName: "colleaguesError"
                        visible: ColleagueContacts.hasLastError
                        text: ColleagueContacts.lastError
                    }
                }

                SettingsSection {
                    objectName: "computerSection"
                    width: parent.width
                    header: qsTr("This computer")

                    SettingsRow {
                        title: qsTr("Status")
                        iconName: "registration"
                        separatorVisible: registrationFailure.visible === false
                        value: Loader {
                            objectName: "registrationBadge"
                            sourceComponent: root.registrationBadge
                        }
                    }

                    SettingsNote {
                        id: registrationFailure
                        objectName: "registrationFailure"
                        // Only a failed registration carries a text.
                        visible: Phone.registration.text !== ""
                        text: Phone.registration.text
                    }

                    SettingsRow {
                        title: qsTr("SIP user")
                        iconName: "sip-user"
                        value: SettingsValue {
                            objectName: "sipUser"
                            text: Phone.accountUsername
                        }
                    }

                    SettingsRow {
                        title: qsTr("Server")
                        iconName: "server"
                        value: SettingsValue {
                            objectName: "serverHost"
                            text: Session.serverHost
                        }
                    }

                    SettingsRow {
                        title: qsTr("Live updates")
                        iconName: "live-updates"
                        separatorVisible: false
                        value: SettingsValue {
                            objectName: "liveUpdates"
                            text: Live.connected ? qsTr("Connected") : qsTr("Not connected")
                            color: Live.connected ? Theme.green : Theme.textSecondary
                        }
                    }
                }

                Loader {
                    objectName: "appSlot"
                    width: parent.width
                    active: root.appSection !== null
                    visible: active
                    sourceComponent: root.appSection
                }

                SettingsSection {
                    objectName: "signOutSection"
                    width: parent.width

                    ButtonBase {
                        id: signOutButton
                        objectName: "signOut"
                        width: parent.width
                        implicitHeight: 44
                        focusOnPress: true
                        text: qsTr("Sign out")
                        onClicked: root.confirmSignOut()
                        Keys.onReturnPressed: root.confirmSignOut()

                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radiusLarge
                            color: signOutButton.down ? Theme.alpha(Theme.red, 0.12) : "transparent"
                            border.width: signOutButton.visualFocus ? Theme.focusRing : 0
                            border.color: Theme.accent
                        }

                        Text {
                            anchors.fill: parent
                            leftPadding: 16
                            text: signOutButton.text
                            font: Theme.body
                            color: Theme.red
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }
}
