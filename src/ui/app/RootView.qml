pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Services

// The main window's content. Its layout follows the session's state: only the background while
// loading, the sign-in screen while signed out or signing in, and once signed in the sidebar of
// sections beside the chosen section's screen, with the one error alert.
//
// It reads nothing global: the window binds the inputs to the app's objects and answers the
// signals. Each screen is one Component property, a placeholder until its screen exists; a file
// that hands it a Component must not declare `pragma ComponentBehavior: Bound` (see
// Placeholders.qml).
Rectangle {
    id: root

    required property int sessionState
    required property int unreadVoicemailCount
    required property int waitingCallerCount
    // The Queues row shows only while the user is in a queue.
    required property bool hasQueues
    // The phone's and the session's last error; empty when there is none.
    required property string phoneError
    required property string sessionError
    // Another window shows the session's error: the settings, while the user works there.
    property bool sessionErrorElsewhere: false

    // The alert's OK acknowledged the error it showed: the owner clears that one, and the other
    // (when there is one) is shown next.
    signal phoneErrorDismissed()
    signal sessionErrorDismissed()
    // A settings link was used.
    signal settingsRequested()

    property Component loginScreen: placeholders.login
    property Component recentsScreen: placeholders.recents
    property Component directoryScreen: placeholders.directory
    property Component keypadScreen: placeholders.keypad
    property Component voicemailScreen: placeholders.voicemail
    property Component queuesScreen: placeholders.queues
    // The file of the signed-in layout (the sidebar and the chosen section's screen).
    readonly property url signedInLayoutUrl: Qt.resolvedUrl("SignedInLayout.qml")
    // The registration state shown in the sidebar's settings link.
    property Component registrationBadge: placeholders.registrationBadge

    // The sections in sidebar order; the stored text of each is its id.
    readonly property var sections: [
        { id: "recents", title: qsTr("Recents"), icon: "recents" },
        { id: "directory", title: qsTr("Directory"), icon: "directory" },
        { id: "keypad", title: qsTr("Keypad"), icon: "keypad" },
        { id: "voicemail", title: qsTr("Voicemail"), icon: "voicemail" },
        { id: "queues", title: qsTr("Queues"), icon: "queues" }
    ]
    readonly property var sidebarSections: sections.filter(s => s.id !== "queues" || hasQueues)

    // The chosen section, kept across restarts; anything stored that names no section is the
    // keypad. It stays when the Queues row goes away: the screen stays and no row is lit.
    property string section: sectionOrKeypad(storedSection.value)

    readonly property bool signedIn: sessionState === SessionState.SignedIn
    readonly property bool showsPhoneError: signedIn && phoneError !== ""
    readonly property string alertMessage: !signedIn ? "" : phoneError !== "" ? phoneError
                                           : sessionErrorElsewhere ? "" : sessionError

    function sectionOrKeypad(text: string): string {
        return sections.some(s => s.id === text) ? text : "keypad";
    }

    function screenFor(id: string): Component {
        switch (id) {
        case "recents": return recentsScreen;
        case "directory": return directoryScreen;
        case "voicemail": return voicemailScreen;
        case "queues": return queuesScreen;
        default: return keypadScreen;
        }
    }

    function badgeFor(id: string): int {
        return id === "voicemail" ? unreadVoicemailCount : id === "queues" ? waitingCallerCount : 0;
    }

    // Up and Down walk the sidebar's rows.
    function step(delta: int) {
        const ids = sidebarSections.map(s => s.id);
        const at = ids.indexOf(section);
        choose(ids[at < 0 ? 0 : Math.max(0, Math.min(ids.length - 1, at + delta))]);
    }

    // The user picked a section: show it and keep it.
    function choose(id: string) {
        section = id;
        storedSection.value = id;
    }

    function acknowledgeError() {
        if (showsPhoneError)
            phoneErrorDismissed();
        else
            sessionErrorDismissed();
    }

    color: Theme.background

    Placeholders {
        id: placeholders
    }

    StoredSetting {
        id: storedSection
        key: "section"
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.settingsRequested()
    }

    Loader {
        objectName: "loginArea"
        active: root.sessionState === SessionState.SignedOut
                || root.sessionState === SessionState.SigningIn
        visible: active
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(420, parent.width)
        height: parent.height
        sourceComponent: root.loginScreen
    }

    // Made once signed in. Its own file: Qt 6.4's Loader cannot make a Component declared in
    // this file (see Placeholders.qml).
    Loader {
        objectName: "signedInArea"
        anchors.fill: parent
        active: root.signedIn
        Component.onCompleted: setSource(root.signedInLayoutUrl, { view: root })
    }

    ErrorAlertHost {
        anchors.fill: parent
        message: root.alertMessage
        onAcknowledged: root.acknowledgeError()
    }
}
