pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The content of the call window: the active call of Phone as full controls or as the one-row
// mini bar, nothing (1 x 1) while there is no call. It never closes its window; CallWindows
// opens and closes it. The window has no title bar: the background drags it, and the full form
// brings its own close and minimise buttons (the mini bar floats and has none).
// A call that did not go through stays a few seconds after its end, its status line saying why
// and its buttons out of use but Close, which lets it go at once (Phone.endedCall); a call
// behind it that comes forward shows the reason in its status line meanwhile.
Item {
    id: root

    // Over: the ended call is shown.
    readonly property bool ending: !Phone.hasActiveCall && Phone.hasEndedCall
    // Read straight from Phone, not through `ending`: as a call ends with its reason, that
    // would be read before it follows, and the window would shrink to nothing for a moment.
    readonly property bool hasCall: Phone.hasActiveCall || Phone.hasEndedCall
    readonly property phoneActiveCall call: ending ? Phone.endedCall : Phone.activeCall
    readonly property bool hasHeldCall: Phone.hasHeldCall
    readonly property bool hasConference: Live.hasConference
    readonly property bool connected: hasCall && call.status === PhoneActiveCall.Connected
    readonly property bool incoming: hasCall && call.status === PhoneActiveCall.Incoming
    // The directory's picture references of the caller and of the held party (undefined: none).
    property var callerAvatar: control.callerAvatar
    property var heldAvatar: control.heldAvatar
    // The call's identity; a new value is another call.
    readonly property string callId: control.callId

    // Kept across calls and launches.
    property alias miniBar: miniBarSetting.value
    property alias showStats: statsSetting.value
    // Live as long as the window's content; the keypad ones are reset for each call.
    property bool showKeypad: false
    property bool showTransfer: false
    property bool showAddCall: false
    property string dialed: ""
    property string dtmfError: ""

    // What the sheet slot is asked to show: "transfer", "addCall", "addParticipant" or "".
    readonly property string sheetPurpose: showTransfer ? "transfer"
                                                        : showAddCall ? (hasConference ? "addParticipant" : "addCall")
                                                                      : ""

    // Slots that other screens fill: the transfer/add-call sheet (shown while sheetPurpose is
    // set, over the content; its pick goes to transferPicked/addCallPicked, its cancel to
    // closeSheet), the conference view (in place of picture and name while Live has a
    // conference) and the recording pill (under the status row while connected).
    readonly property alias sheetSlot: sheetSlot
    readonly property alias conferenceSlot: conferenceSlot
    readonly property alias recordPillSlot: recordPillSlot
    // The live feed's level of the call in progress, for the bars.
    readonly property bool hasCallQuality: control.hasCallQuality
    readonly property int callQuality: control.callQuality

    // A form or panel is still coming in (pictures wait for it).
    readonly property bool animating: formIn.running || statsIn.running || keypadIn.running

    implicitWidth: hasCall ? 380 : 1
    implicitHeight: !hasCall ? 1 : miniBar ? miniBarRow.implicitHeight
                                           : Math.max(full.implicitHeight + 48, sheetSlot.active ? 460 : 0)

    CallControl {
        id: control
        phone: Phone
        live: Live
        directory: Session.directory
    }
    StoredSetting {
        id: miniBarSetting
        key: "call.miniBar"
        fallback: false
    }
    StoredSetting {
        id: statsSetting
        key: "call.showStats"
        fallback: false
    }

    onShowStatsChanged: statsToggle.shown = showStats
    onMiniBarChanged: {
        formIn.target = miniBar ? miniBarRow : fullForm;
        formIn.restart();
    }

    // The call screens' spring brings each form and panel in: the forms fade in, the statistics
    // and the keypad fade in while they move down from above their place.
    component SpringFade: NumberAnimation {
        property: "opacity"
        from: 0
        to: 1
        duration: Motion.springDuration
        easing: Motion.spring
    }
    component SpringDrop: NumberAnimation {
        property: "y"
        from: -12
        to: 0
        duration: Motion.springDuration
        easing: Motion.spring
    }
    SpringFade {
        id: formIn
        objectName: "formIn"
    }
    ParallelAnimation {
        id: statsIn
        objectName: "statsIn"
        SpringFade { target: statsPanel }
        SpringDrop { target: statsShift }
    }
    ParallelAnimation {
        id: keypadIn
        objectName: "keypadIn"
        SpringFade { target: keypad }
        SpringDrop { target: keypadShift }
    }

    // Another call: the focus leaves what the last one had (Qt keeps it on a part that hid),
    // so the first Tab starts from the top again.
    onCallIdChanged: {
        showKeypad = false
        dialed = ""
        dtmfError = ""
        root.forceActiveFocus()
    }

    // Every action finds the active call again when it runs and does nothing without one.
    function hangUp() {
        control.hangUp()
    }
    // The call that did not go through has said why: its window goes.
    function dismissEnded() {
        if (root.ending)
            Phone.dismissEndedCall()
    }
    function answer() {
        if (Phone.hasActiveCall)
            Phone.primaryAction()
    }
    function toggleMute() {
        control.toggleMute()
    }
    function toggleKeypad() {
        showKeypad = !showKeypad
    }
    function toggleMiniBar() {
        miniBarSetting.toggle()
    }
    // A digit joins the digits line only once its tone went out.
    function sendDigits(digits: string) {
        if (!Phone.hasActiveCall)
            return
        if (control.sendDigits(digits)) {
            dialed += digits
            dtmfError = ""
        } else {
            dtmfError = qsTr("%1 could not be sent to the call.").arg(digits)
        }
    }
    function showTransferSheet() {
        showTransfer = true
    }
    function showAddCallSheet() {
        showAddCall = true
    }
    // The modal sheet lets go of the window before its slot is emptied.
    function dismissSheet() {
        if (sheetSlot.item)
            (sheetSlot.item as TransferSheet).close()
    }
    function closeSheet() {
        dismissSheet()
        showTransfer = false
        showAddCall = false
    }
    function transferPicked(target: string) {
        dismissSheet()
        showTransfer = false
        Phone.transfer(target)
    }
    // During a conference the pick is a new participant (the session's request); otherwise it
    // is dialled next to this call, which goes on hold.
    function addCallPicked(target: string) {
        dismissSheet()
        showAddCall = false
        if (Live.hasConference)
            Session.calls.requestAddParticipant(target)
        else
            Phone.dial(target)
    }

    // The user drags the window somewhere of their choosing.
    signal moveStarted()

    // Dragging the background moves the frameless window.
    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        visible: root.hasCall
        acceptedButtons: Qt.LeftButton
        onPressed: {
            root.moveStarted()
            root.Window.window?.startSystemMove()
        }
    }

    CallMiniBar {
        id: miniBarRow
        objectName: "miniBar"
        width: 380
        visible: root.hasCall && root.miniBar
        call: root.call
        ending: root.ending
        reason: Phone.endReason
        hasHeldCall: root.hasHeldCall
        avatar: root.callerAvatar
        onHangUpRequested: root.hangUp()
        onDismissRequested: root.dismissEnded()
        onAnswerRequested: root.answer()
        onMuteRequested: root.toggleMute()
        onSwapRequested: Phone.swap()
        onFullControlsRequested: root.toggleMiniBar()
        hasCallQuality: root.hasCallQuality
        callQuality: root.callQuality
    }

    Item {
        id: fullForm
        objectName: "fullControls"
        anchors.fill: parent
        visible: root.hasCall && !root.miniBar

        Column {
            id: full
            x: 20
            y: 30
            width: 340

            HeldCallStrip {
                objectName: "heldCallStrip"
                width: parent.width
                visible: root.hasHeldCall
                call: Phone.heldCall
                avatar: root.heldAvatar
                canMerge: Session.calls.canMerge
                onMergeRequested: Session.calls.requestMerge()
                onSwapRequested: Phone.swap()
            }

            Item {
                width: 1
                height: root.hasHeldCall ? 14 : 0
            }

            Loader {
                id: conferenceSlot
                objectName: "conferenceSlot"
                width: parent.width
                active: root.hasConference
                visible: active
                // A file of its own: an inline component of this file cannot be loaded on 6.4.
                source: Qt.resolvedUrl("LiveConferenceView.qml")
            }

            Avatar {
                objectName: "avatar"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !root.hasConference
                name: root.call.hasRemoteName ? root.call.remoteName : root.call.remote
                remote: root.callerAvatar
                size: 64
            }

            Item {
                width: 1
                height: 12
                visible: !root.hasConference
            }

            Text {
                objectName: "name"
                width: parent.width
                visible: !root.hasConference
                horizontalAlignment: Text.AlignHCenter
                text: root.call.hasRemoteName ? root.call.remoteName : root.call.remote
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font: Theme.title
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                width: 1
                height: 2
            }

            Row {
                objectName: "statusRow"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6

                Text {
                    objectName: "number"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.call.hasRemoteName && !root.hasConference
                    text: root.call.remote + "  ·"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font: Theme.footnote
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.call.remote
                }
                StatusLine {
                    objectName: "statusLine"
                    anchors.verticalCenter: parent.verticalCenter
                    call: root.call
                    reason: Phone.endReason
                    color: Theme.textSecondary
                    font: Theme.footnote
                }
                StatsToggle {
                    id: statsToggle
                    objectName: "statsToggle"
                    anchors.verticalCenter: parent.verticalCenter
                    // A call ringing in is answered or declined first: the first Tab lands on
                    // Answer. (Focused already, it stays a Tab stop until the focus moves on.)
                    focusPolicy: root.incoming && !activeFocus ? Qt.NoFocus : Qt.StrongFocus
                    shown: root.showStats
                    statistics: Phone.liveStatistics
                    hasCallQuality: root.hasCallQuality
                    callQuality: root.callQuality
                    onShownChanged: if (root.showStats !== shown) root.showStats = shown
                }
            }

            Item {
                width: 1
                height: recordPillSlot.visible ? 8 : 0
            }

            Loader {
                id: recordPillSlot
                objectName: "recordPillSlot"
                anchors.horizontalCenter: parent.horizontalCenter
                active: root.connected
                visible: active && status === Loader.Ready
                         && (Session.calls.offersRecording || Session.calls.recording)
                source: Qt.resolvedUrl("LiveRecordPill.qml")
            }

            Item {
                width: 1
                height: statsPanel.visible ? 14 : 0
            }

            CallStatsPanel {
                id: statsPanel
                objectName: "statsPanel"
                width: parent.width
                visible: root.connected && root.showStats
                statistics: Phone.liveStatistics
                hasCallQuality: root.hasCallQuality
                callQuality: root.callQuality
                legs: control.legs
                transform: Translate { id: statsShift }
                onVisibleChanged: if (visible) statsIn.restart()
            }

            Item {
                width: 1
                height: 18
            }

            // Answer comes before Decline in the Tab order, and is drawn after it: the two are
            // the only buttons while a call rings in, laid out from the right then.
            Row {
                id: buttons
                objectName: "callButtons"
                anchors.horizontalCenter: parent.horizontalCenter
                layoutDirection: root.incoming ? Qt.RightToLeft : Qt.LeftToRight
                spacing: Theme.spacingWide

                IconButton {
                    objectName: "answer"
                    visible: root.incoming
                    caption: qsTr("Answer")
                    iconName: "phone"
                    tint: Theme.green
                    onClicked: root.answer()
                    text: qsTr("Answer")
                    size: 44
                    glyphSize: 16
                    ink: Theme.onTint
                }
                IconButton {
                    objectName: "decline"
                    visible: root.incoming
                    caption: qsTr("Decline")
                    iconName: "phone-end"
                    tint: Theme.red
                    onClicked: root.hangUp()
                    text: qsTr("Decline")
                    size: 44
                    glyphSize: 16
                    ink: Theme.onTint
                }
                IconButton {
                    objectName: "mute"
                    visible: !root.incoming
                    enabled: !root.ending
                    caption: qsTr("Mute")
                    iconName: root.call.muted ? "mic-off" : "microphone"
                    checked: root.call.muted
                    Accessible.checkable: true
                    Accessible.checked: root.call.muted
                    onClicked: root.toggleMute()
                    text: qsTr("Mute")
                    size: 44
                    glyphSize: 16
                    tint: Theme.fill
                }
                IconButton {
                    objectName: "keypad"
                    visible: !root.incoming
                    enabled: root.connected
                    caption: qsTr("Keypad")
                    iconName: "keypad"
                    checked: root.showKeypad
                    onClicked: root.toggleKeypad()
                    text: qsTr("Keypad")
                    size: 44
                    glyphSize: 16
                    tint: Theme.fill
                }
                IconButton {
                    objectName: "hold"
                    visible: !root.incoming
                    enabled: root.connected && !root.call.transferring
                    caption: root.call.held ? qsTr("Resume") : qsTr("Hold")
                    iconName: root.call.held ? "play" : "pause"
                    checked: root.call.held
                    onClicked: Phone.toggleHold()
                    text: root.call.held ? qsTr("Resume") : qsTr("Hold")
                    size: 44
                    glyphSize: 16
                    tint: Theme.fill
                }
                IconButton {
                    objectName: "transfer"
                    visible: !root.incoming
                    enabled: root.connected && !root.call.transferring
                    caption: qsTr("Transfer")
                    iconName: "transfer"
                    checked: root.call.transferring
                    onClicked: root.showTransferSheet()
                    text: qsTr("Transfer")
                    size: 44
                    glyphSize: 16
                    tint: Theme.fill
                }
                IconButton {
                    objectName: "add"
                    visible: !root.incoming
                    enabled: root.connected && !root.call.transferring && !root.hasHeldCall
                    caption: qsTr("Add")
                    text: qsTr("Add call")
                    iconName: "add"
                    onClicked: root.showAddCallSheet()
                    size: 44
                    glyphSize: 16
                    tint: Theme.fill
                }
                // Over, the call's window goes with it.
                IconButton {
                    objectName: "end"
                    visible: !root.incoming
                    caption: root.ending ? qsTr("Close") : qsTr("End")
                    iconName: root.ending ? "close" : "phone-end"
                    tint: root.ending ? Theme.fill : Theme.red
                    onClicked: root.ending ? root.dismissEnded() : root.hangUp()
                    text: root.ending ? qsTr("Close") : qsTr("End")
                    size: 44
                    glyphSize: 16
                    ink: root.ending ? Theme.textPrimary : Theme.onTint
                }
            }

            Item {
                width: 1
                height: keypad.visible ? 16 : 0
            }

            DialPad {
                id: keypad
                objectName: "inCallKeypad"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.connected && root.showKeypad
                dialed: root.dialed
                error: root.dtmfError
                onPressed: digits => root.sendDigits(digits)
                transform: Translate { id: keypadShift }
                // Opened: typed digits go to the far end at once; closed, they go nowhere.
                onVisibleChanged: {
                    if (visible) {
                        forceActiveFocus();
                        keypadIn.restart();
                    } else if (activeFocus) {
                        root.forceActiveFocus();
                    }
                }
            }
        }

        // The window's own buttons and the form switch come after the call's controls in the
        // Tab order, as a title bar's would not be in it at all: the first Tab lands on the
        // call. Drawn above the content.
        Row {
            objectName: "windowButtons"
            z: 1
            x: 8
            y: 8
            spacing: 2

            IconButton {
                objectName: "closeWindow"
                iconName: "close"
                text: qsTr("Close window")
                onClicked: root.Window.window?.close()
                size: 24
                glyphSize: 14
                cornerRadius: Theme.radiusSmall
                ink: Theme.textSecondary
            }
            IconButton {
                objectName: "minimizeWindow"
                iconName: "minimize-window"
                text: qsTr("Minimize window")
                onClicked: root.Window.window?.showMinimized()
                size: 24
                glyphSize: 14
                cornerRadius: Theme.radiusSmall
                ink: Theme.textSecondary
            }
        }

        IconButton {
            objectName: "miniBarToggle"
            z: 1
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            iconName: "mini-bar"
            text: qsTr("Mini bar")
            onClicked: root.toggleMiniBar()
            size: 24
            glyphSize: 14
            cornerRadius: Theme.radiusSmall
            ink: Theme.textSecondary
        }
    }

    Loader {
        id: sheetSlot
        objectName: "sheetSlot"
        anchors.fill: parent
        z: 10
        active: root.hasCall && root.sheetPurpose.length > 0
        visible: active
        // The sheet belongs to the call it opened for: another active call closes it unpicked.
        source: Qt.resolvedUrl("LiveTransferSheet.qml")
        onLoaded: {
            const sheet = item as TransferSheet;
            sheet.parent = sheetSlot;
            sheet.activeCallId = Qt.binding(() => root.callId);
            sheet.closed.connect(() => {
                if (!sheet.pickTaken)
                    root.closeSheet();
            });
            sheet.picked.connect(target => {
                if (root.showTransfer)
                    root.transferPicked(target);
                else
                    root.addCallPicked(target);
            });
            sheet.present(root.sheetPurpose === "transfer" ? TransferSheet.Transfer
                          : root.sheetPurpose === "addParticipant" ? TransferSheet.AddParticipant
                                                                  : TransferSheet.AddCall);
        }
    }
}
