pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App
import Palvox.Ui.Call

// The content of the tray item's panel: the registration and the signed-in user, the call in
// progress with answer, mute and hang-up, a dial field, the last finished calls, do-not-disturb,
// and the foot rows that open the main window, open the settings and quit.
//
// It reads nothing global: the panel window binds the inputs to the app's objects and answers
// the signals, so tests drive every state.
Rectangle {
    id: root

    // SessionState
    required property int sessionState
    required property int registration
    // Empty while no user is loaded.
    required property string userName
    required property string userExtension
    required property bool hasActiveCall
    // The active call (Phone.activeCall).
    required property phoneActiveCall call
    // The call's time counts against this clock; the wall clock when none is given.
    property CallClock clock: null
    required property bool startingCall
    // The finished calls to list, newest first (roles callId, remote, name, incoming, answered).
    required property var recentCalls
    required property bool doNotDisturb
    // The latest failure to show while the main window is closed; empty when there is none.
    property string errorText

    signal dialRequested(string number)
    signal callBackRequested(string remote)
    signal answerRequested()
    signal muteRequested(bool muted)
    signal hangUpRequested()
    signal callWindowRequested()
    signal doNotDisturbRequested(bool wanted)
    signal errorDismissed()
    signal openMainRequested()
    signal settingsRequested()
    signal quitRequested()
    signal closeRequested()

    // Which of the panel's own buttons started the call that is being set up: none, the dial
    // field, or the recent row with `dialingId`.
    enum Dialing {
        None,
        Field,
        Recent
    }
    property int dialing: TrayPanel.None
    property string dialingId
    // Why the typed text was not dialled; cleared by the next edit.
    property string dialRefusal

    readonly property bool signedIn: sessionState === SessionState.SignedIn
    readonly property bool canDial: registration === PhoneRegistration.Registered && !hasActiveCall

    // The same words as the call window's status line.
    CallStatus {
        id: callStatus
        call: root.call
        hasCall: root.hasActiveCall
        shown: root.visible && root.signedIn
        clock: root.clock
    }

    // Return in the field and the Call button. Only a dialable number is passed on; the text
    // stays until the call has started, so a refused or failed dial can be corrected.
    function dial() {
        if (!canDial || dialing !== TrayPanel.None)
            return;
        const typed = numberField.text.trim();
        if (typed === "")
            return;
        const number = Format.dialable(typed);
        if (number === "") {
            dialRefusal = qsTr("“%1” is not a phone number or extension.").arg(typed);
            return;
        }
        dialRefusal = "";
        dialing = TrayPanel.Field;
        dialRequested(number);
        if (!startingCall)
            finishDialing();
    }

    function callBack(id: string, remote: string) {
        if (!canDial || dialing !== TrayPanel.None)
            return;
        dialing = TrayPanel.Recent;
        dialingId = id;
        callBackRequested(remote);
        if (!startingCall)
            finishDialing();
    }

    // The panel has just opened: what is typed goes into the number field (when signed in).
    function takeKeyboard() {
        if (signedIn)
            numberField.forceActiveFocus(Qt.ActiveWindowFocusReason);
    }

    function finishDialing() {
        if (dialing === TrayPanel.None)
            return;
        const fromField = dialing === TrayPanel.Field;
        dialing = TrayPanel.None;
        dialingId = "";
        if (!hasActiveCall)
            return;
        if (fromField)
            numberField.clear();
        callWindowRequested();
    }

    onStartingCallChanged: {
        if (!startingCall)
            finishDialing();
    }

    implicitWidth: 300
    implicitHeight: content.implicitHeight + 28
    width: 300
    color: Theme.background
    radius: Theme.radiusLarge
    border.width: 1
    border.color: Theme.separator
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("palvox KQ")

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: root.openMainRequested()
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.settingsRequested()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: root.quitRequested()
    }
    Shortcut {
        sequence: "Escape"
        onActivated: root.closeRequested()
    }

    Column {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: Theme.spacingWide

        // Header: the registration, then the user.
        Item {
            width: parent.width
            implicitHeight: Math.max(badge.implicitHeight, userLabel.implicitHeight)

            RegistrationBadge {
                id: badge
                objectName: "registrationBadge"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                kind: root.registration
                doNotDisturb: root.doNotDisturb
                horizontalPadding: 0
                verticalPadding: 0
            }

            Text {
                id: userLabel
                objectName: "userLabel"
                anchors.left: badge.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                visible: root.userName !== ""
                text: root.userExtension !== "" ? root.userName + " · " + root.userExtension
                                                : root.userName
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textSecondary
                font: Theme.footnote
            }
        }

        // A failure of something started here or in the call window, while no main window
        // shows it.
        Rectangle {
            objectName: "errorBanner"
            width: parent.width
            visible: root.errorText !== ""
            implicitHeight: errorLabel.implicitHeight + 16
            radius: Theme.radius
            color: Theme.alpha(Theme.red, 0.12)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: root.errorText

            Text {
                id: errorLabel
                anchors.left: parent.left
                anchors.right: dismissError.left
                anchors.margins: 8
                anchors.verticalCenter: parent.verticalCenter
                text: root.errorText
                wrapMode: Text.Wrap
                color: Theme.red
                font: Theme.footnote
            }
            IconButton {
                id: dismissError
                objectName: "dismissError"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                glyphSize: 14
                iconName: "close"
                hoverTint: Theme.alpha(Theme.red, 0.2)
                focusFills: true
                ink: Theme.red
                text: qsTr("Dismiss the error")
                onClicked: root.errorDismissed()
            }
        }

        // Not signed in: one line in place of the phone's controls.
        Row {
            objectName: "notSignedIn"
            visible: !root.signedIn
            spacing: 6
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                visible: root.sessionState === SessionState.Loading
                         || root.sessionState === SessionState.SigningIn
                running: visible
                color: Theme.textSecondary
            }
            Text {
                objectName: "stateLine"
                text: root.sessionState === SessionState.Loading ? qsTr("Loading…")
                    : root.sessionState === SessionState.SigningIn ? qsTr("Signing in…")
                    : qsTr("Not signed in")
                color: Theme.textSecondary
                font: Theme.footnote
            }
        }

        // The call card.
        Rectangle {
            id: card
            objectName: "callCard"
            visible: root.signedIn && root.hasActiveCall
            width: parent.width
            implicitHeight: cardRow.implicitHeight + 20
            radius: Theme.radiusLarge
            color: Theme.fill

            // The whole card shows the call: a click outside its two buttons, or Tab to it and
            // Return or Space.
            AbstractButton {
                id: showCall
                objectName: "showCall"
                anchors.fill: parent
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Show the call with %1, %2").arg(callerName.text).arg(statusLabel.text)
                Keys.onReturnPressed: clicked()
                Accessible.onPressAction: showCall.clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.callWindowRequested()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Show the call")
                background: Rectangle {
                    radius: Theme.radiusLarge
                    color: "transparent"
                    border.width: showCall.visualFocus ? Theme.focusRing : 0
                    border.color: Theme.accent
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }

            Row {
                id: cardRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10

                Column {
                    width: cardRow.width - firstButton.width - secondButton.width - 2 * cardRow.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        id: callerName
                        objectName: "callerName"
                        width: parent.width
                        text: !root.hasActiveCall ? "" : root.call.hasRemoteName ? root.call.remoteName : root.call.remote
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        font: Theme.headline
                    }
                    Text {
                        id: statusLabel
                        objectName: "callStatus"
                        width: parent.width
                        text: callStatus.text
                        color: Theme.textSecondary
                        font: Theme.footnote
                    }
                }

                readonly property bool incoming: root.hasActiveCall && root.call.status === PhoneActiveCall.Incoming
                readonly property bool muted: root.hasActiveCall && root.call.muted

                IconButton {
                    id: firstButton
                    objectName: cardRow.incoming ? "answer" : cardRow.muted ? "unmute" : "mute"
                    anchors.verticalCenter: parent.verticalCenter
                    text: cardRow.incoming ? qsTr("Answer") : cardRow.muted ? qsTr("Unmute") : qsTr("Mute")
                    iconName: cardRow.incoming ? "phone" : cardRow.muted ? "mic-off" : "microphone"
                    tint: cardRow.incoming ? Theme.green : cardRow.muted ? Theme.accent : Theme.alpha(Theme.textSecondary, 0.25)
                    hoverTint: tint
                    ink: Theme.onTint
                    glyphSize: 13
                    onClicked: {
                        if (cardRow.incoming)
                            root.answerRequested();
                        else
                            root.muteRequested(!cardRow.muted);
                    }
                }
                IconButton {
                    id: secondButton
                    objectName: cardRow.incoming ? "decline" : "end"
                    anchors.verticalCenter: parent.verticalCenter
                    text: cardRow.incoming ? qsTr("Decline") : qsTr("End")
                    iconName: "phone-end"
                    tint: Theme.red
                    hoverTint: tint
                    ink: Theme.onTint
                    glyphSize: 13
                    onClicked: root.hangUpRequested()
                }
            }
        }

        // The dial row.
        Column {
            visible: root.signedIn
            width: parent.width
            spacing: Theme.spacingTight

            Row {
                width: parent.width
                spacing: Theme.spacing

                TextField {
                    id: numberField
                    objectName: "numberField"
                    width: parent.width - callButton.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: qsTr("Number or extension")
                    placeholderTextColor: Theme.textSecondary
                    color: Theme.textPrimary
                    font: Theme.body
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    selectByMouse: true
                    Accessible.name: qsTr("Number or extension")
                    onTextEdited: root.dialRefusal = ""
                    onAccepted: root.dial()
                    background: Rectangle {
                        radius: Theme.radiusSmall
                        color: Theme.card
                        border.width: numberField.activeFocus ? 2 : 1
                        border.color: numberField.activeFocus ? Theme.accent : Theme.separator
                    }
                }

                IconButton {
                    id: callButton
                    objectName: "dialButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Call")
                    iconName: "phone"
                    tint: Theme.green
                    hoverTint: tint
                    ink: Theme.onTint
                    glyphSize: 13
                    busy: root.dialing === TrayPanel.Field && root.startingCall
                    enabled: root.canDial && numberField.text.trim() !== ""
                    onClicked: root.dial()
                }
            }

            Text {
                objectName: "dialRefusal"
                width: parent.width
                visible: root.dialRefusal !== ""
                text: root.dialRefusal
                wrapMode: Text.Wrap
                color: Theme.red
                font: Theme.footnote
            }
        }

        // The last finished calls.
        Column {
            objectName: "recentSection"
            visible: root.signedIn && recentRows.count > 0
            width: parent.width
            spacing: Theme.spacingTight

            Text {
                text: qsTr("Recent")
                color: Theme.textSecondary
                font: Theme.footnote
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Repeater {
                id: recentRows
                model: root.recentCalls
                delegate: TrayRecentRow {
                    // remote, incoming and answered are the row's own required roles.
                    required property string callId
                    required property var name
                    objectName: "recent-" + callId
                    width: parent ? parent.width : 0
                    displayName: name ? name : remote
                    busy: root.dialing === TrayPanel.Recent && root.dialingId === callId && root.startingCall
                    canCall: root.canDial
                    onCallBackRequested: root.callBack(callId, remote)
                }
            }
        }

        // Do not disturb.
        Item {
            visible: root.signedIn
            width: parent.width
            implicitHeight: dndSwitch.implicitHeight

            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Do not disturb")
                color: Theme.textPrimary
                font: Theme.body
            }
            ToggleSwitch {
                id: dndSwitch
                objectName: "doNotDisturb"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: root.doNotDisturb
                Accessible.name: qsTr("Do not disturb")
                // The switch shows what the server holds: a refused change springs back.
                onToggled: {
                    root.doNotDisturbRequested(checked);
                    checked = Qt.binding(() => root.doNotDisturb);
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }

        Column {
            width: parent.width
            spacing: 2

            MenuRow {
                objectName: "openMain"
                // The highlight reaches past the content edge; the title stays aligned.
                x: -8
                width: parent.width + 16
                title: qsTr("Open palvox KQ")
                shortcut: "Ctrl+O"
                onClicked: root.openMainRequested()
            }
            MenuRow {
                objectName: "openSettings"
                x: -8
                width: parent.width + 16
                title: qsTr("Settings…")
                shortcut: "Ctrl+,"
                onClicked: root.settingsRequested()
            }
            MenuRow {
                objectName: "quit"
                x: -8
                width: parent.width + 16
                title: qsTr("Quit palvox KQ")
                shortcut: "Ctrl+Q"
                onClicked: root.quitRequested()
            }
        }
    }
}
