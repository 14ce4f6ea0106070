import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test

// The call window's content with Phone on the fake core: which form, which buttons, which of
// them work, for each state a call goes through.
Item {
    id: scene
    width: 400
    height: 720

    CallView {
        id: view
        width: implicitWidth
        height: implicitHeight
    }

    SignalSpy {
        id: hasCallChanges
        target: view
        signalName: "hasCallChanged"
    }

    TestCase {
        name: "CallView"
        when: windowShown

        function init() {
            CallRig.reset()
            view.miniBar = false
            view.showStats = false
            failOnWarning(/.?/)
        }

        function cleanup() {
            CallRig.reset()
        }

        function item(name) {
            const found = findChild(view, name)
            verify(found, name)
            return found
        }

        // Rows place their children when they are next polished; click where they are now.
        function click(target) {
            waitForItemPolished(target.parent)
            waitForItemPolished(view)
            mouseClick(target)
        }

        // The object names of the buttons the row shows, left to right.
        function shown(rowName) {
            const row = item(rowName)
            const names = []
            for (let i = 0; i < row.children.length; ++i) {
                const child = row.children[i]
                if (child.visible && child.objectName.length > 0)
                    names.push(child.objectName)
            }
            return names
        }

        function enabledOnes(rowName) {
            return shown(rowName).filter(name => item(name).enabled)
        }

        function connectedCall() {
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            CallRig.answer()
            compare(Phone.activeCall.status, PhoneActiveCall.Connected)
        }

        function test_noCallIsOnePoint() {
            verify(!Phone.hasActiveCall)
            compare(view.implicitWidth, 1)
            compare(view.implicitHeight, 1)
            verify(!item("fullControls").visible)
            verify(!item("miniBar").visible)
        }

        // Decline left of Answer; Answer is the first Tab stop, so Tab and Space answer. Who
        // calls is read out as shown: the name, and the number beside the status.
        function test_incomingShowsDeclineAndAnswer() {
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            compare(view.implicitWidth, 380)
            compare(shown("callButtons").sort(), ["answer", "decline"])
            waitForItemPolished(item("callButtons"))
            verify(item("decline").x < item("answer").x)
            compare(item("decline").tint, Theme.red)
            compare(item("answer").tint, Theme.green)
            compare(item("decline").Accessible.name, "Decline")
            compare(item("answer").Accessible.name, "Answer")
            compare(item("name").text, "Ada Lovelace")
            compare(item("name").Accessible.name, "Ada Lovelace")
            verify(item("number").visible)
            compare(item("number").Accessible.name, "+41445550101")
            compare(item("statusLine").Accessible.name, "Incoming call")
            keyClick(Qt.Key_Tab)
            verify(item("answer").activeFocus)

            click(item("answer"))
            CallRig.settle()
            verify(CallRig.operations().indexOf("answer") >= 0)
        }

        function test_declineRejectsTheCall() {
            CallRig.ringIn("201", "")
            // No name: the number under the picture and none before the status.
            compare(item("name").text, "201")
            verify(!item("number").visible)
            click(item("decline"))
            CallRig.settle()
            tryVerify(() => !Phone.hasActiveCall)
            compare(view.implicitHeight, 1)
        }

        // A call the far end turns away stays a moment: its status line says why, its buttons
        // rest but End, which is Close now and lets it go at once (else it goes by itself). No
        // error alert is raised for it.
        function test_refusedCallSaysWhy_data() {
            return [
                { tag: "full controls, closed", miniBar: false, close: "end" },
                { tag: "mini bar, closed", miniBar: true, close: "miniEnd" },
                { tag: "left to go by itself", miniBar: false, close: "" }
            ]
        }
        function test_refusedCallSaysWhy(data) {
            view.miniBar = data.miniBar
            CallRig.dialOut("1002")
            CallRig.reportRinging()
            // The window keeps its content through the end, not even a moment without.
            hasCallChanges.clear()
            CallRig.reportRefused(480, "480 Temporarily Unavailable")
            compare(hasCallChanges.count, 0)
            verify(!Phone.hasActiveCall)
            verify(view.ending)
            compare(view.implicitWidth, 380)
            compare(item("name").text, "1002")
            const status = item(data.miniBar ? "miniStatusLine" : "statusLine")
            compare(status.text, "1002 is not available right now.")
            compare(status.Accessible.name, "1002 is not available right now.")
            const row = data.miniBar ? "miniButtons" : "callButtons"
            const close = data.miniBar ? "miniEnd" : "end"
            compare(enabledOnes(row), [close])
            compare(item(close).Accessible.name, "Close")
            compare(Phone.lastError, "")
            if (data.close !== "") {
                click(item(data.close))
                verify(!Phone.hasEndedCall)
            } else {
                tryVerify(() => !Phone.hasEndedCall, 10000)
            }
            compare(view.implicitHeight, 1)
        }

        function test_outgoingRingingEnablesOnlyMuteAndEnd() {
            view.showKeypad = true
            view.showStats = true
            CallRig.dialOut("1002")
            CallRig.reportRinging()
            compare(Phone.activeCall.status, PhoneActiveCall.Ringing)
            compare(shown("callButtons"), ["mute", "keypad", "hold", "transfer", "add", "end"])
            compare(enabledOnes("callButtons"), ["mute", "end"])
            verify(!item("inCallKeypad").visible)
            verify(!item("statsPanel").visible)
            verify(!item("recordPillSlot").visible)
        }

        function test_connectedEnablesEverything() {
            connectedCall()
            compare(enabledOnes("callButtons"), ["mute", "keypad", "hold", "transfer", "add", "end"])
            const names = shown("callButtons").map(name => item(name).Accessible.name)
            compare(names, ["Mute", "Keypad", "Hold", "Transfer", "Add call", "End"])
            click(item("end"))
            CallRig.settle()
            verify(!Phone.hasActiveCall)
        }

        // The statistics toggle is always there; the panel only while connected.
        function test_statisticsToggle() {
            CallRig.dialOut("1002")
            CallRig.reportRinging()
            click(item("statsToggle"))
            verify(view.showStats)
            verify(!item("statsPanel").visible)
            CallRig.reportConnected()
            verify(item("statsPanel").visible)
            // Its name says what a click does now, and so does its tool tip, also after a click
            // that comes before the tip showed.
            compare(item("statsToggle").Accessible.name, "Hide call statistics")
            const tip = item("statsToggle").ToolTip.toolTip
            mouseMove(item("statsToggle"))
            click(item("statsToggle"))
            compare(item("statsToggle").Accessible.name, "Show call statistics")
            tryVerify(() => tip.visible && tip.parent !== null, 5000)
            compare(tip.text, "Show call statistics")
            click(item("statsToggle"))
            tryCompare(tip, "text", "Hide call statistics")
            click(item("statsToggle"))
            verify(!view.showStats)
            verify(!item("statsPanel").visible)
            view.showStats = true
            verify(item("statsToggle").shown)
        }

        function test_muteHighlightsAndKeepsItsTitle() {
            connectedCall()
            const mute = item("mute")
            compare(mute.iconName, "microphone")
            verify(!mute.checked)
            click(mute)
            verify(Phone.activeCall.muted)
            compare(mute.iconName, "mic-off")
            verify(mute.checked)
            compare(mute.caption, "Mute")
            click(mute)
            verify(!Phone.activeCall.muted)
        }

        function test_heldCallShowsTheStripAndDisablesAdd() {
            connectedCall()
            verify(!item("heldCallStrip").visible)
            CallRig.holdAndCall("1003", "Grace Hopper")
            verify(Phone.hasHeldCall)
            verify(item("heldCallStrip").visible)
            verify(!item("add").enabled)
            verify(item("hold").enabled)
            compare(item("name").text, "Grace Hopper")
        }

        function test_holdIsResume() {
            connectedCall()
            click(item("hold"))
            CallRig.settle()
            verify(CallRig.operations().indexOf("setHold:true") >= 0)
            CallRig.reportHeld()
            compare(item("hold").caption, "Resume")
            compare(item("hold").iconName, "play")
            verify(item("hold").checked)
        }

        function test_transferringDisablesHoldTransferAndAdd() {
            connectedCall()
            CallRig.reportTransferring()
            verify(Phone.activeCall.transferring)
            compare(enabledOnes("callButtons"), ["mute", "keypad", "end"])
            verify(item("transfer").checked)
        }

        function test_transferOpensTheSheetSlot() {
            connectedCall()
            compare(view.sheetPurpose, "")
            click(item("transfer"))
            compare(view.sheetPurpose, "transfer")
            verify(item("sheetSlot").active)
            view.transferPicked("1004")
            compare(view.sheetPurpose, "")
            CallRig.settle()
            verify(CallRig.operations().indexOf("transfer:1004") >= 0)
            click(item("add"))
            compare(view.sheetPurpose, "addCall")
            view.closeSheet()
            compare(view.sheetPurpose, "")
        }

        function test_miniBarIncoming() {
            view.miniBar = true
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            verify(item("miniBar").visible)
            verify(!item("fullControls").visible)
            compare(view.implicitWidth, 380)
            compare(shown("miniButtons").sort(), ["miniAnswer", "miniDecline"])
            waitForItemPolished(item("miniButtons"))
            verify(item("miniDecline").x < item("miniAnswer").x)
            compare(item("miniDecline").Accessible.name, "Decline")
            compare(item("miniAnswer").Accessible.name, "Answer")
            click(item("miniAnswer"))
            CallRig.settle()
            verify(CallRig.operations().indexOf("answer") >= 0)
        }

        function test_miniBarConnectedWithHeld() {
            view.miniBar = true
            connectedCall()
            compare(shown("miniButtons"), ["miniMute", "miniEnd"])
            CallRig.holdAndCall("1003", "Grace Hopper")
            compare(shown("miniButtons"), ["miniSwap", "miniMute", "miniEnd"])
            const names = shown("miniButtons").map(name => item(name).Accessible.name)
            compare(names, ["Swap calls", "Mute", "End"])
            click(item("miniSwap"))
            CallRig.settle()
            compare(Phone.activeCall.remote, "+41445550101")
        }

        function test_miniBarToggleFlipsTheSetting() {
            connectedCall()
            click(item("miniBarToggle"))
            verify(view.miniBar)
            verify(item("miniBar").visible)
            click(item("fullControlsToggle"))
            verify(!view.miniBar)
            verify(item("fullControls").visible)
        }

        function test_newCallClearsTheKeypad() {
            connectedCall()
            click(item("keypad"))
            verify(view.showKeypad)
            click(findChild(item("inCallKeypad"), "key1"))
            compare(view.dialed, "1")
            view.showTransfer = true
            CallRig.holdAndCall("1003", "")
            verify(!view.showKeypad)
            compare(view.dialed, "")
            // The sheet belonged to the call before: it closed unpicked, so a pick never lands on
            // a call the user did not choose.
            verify(!view.showTransfer)
        }

        function test_typedFiveSendsOneTone() {
            connectedCall()
            click(item("keypad"))
            const keypad = item("inCallKeypad")
            verify(keypad.activeFocus)
            const before = CallRig.operations().filter(op => op.startsWith("dtmf:")).length
            keyClick(Qt.Key_5)
            CallRig.settle()
            const tones = CallRig.operations().filter(op => op.startsWith("dtmf:"))
            compare(tones.length, before + 1)
            compare(tones[tones.length - 1], "dtmf:5")
            compare(view.dialed, "5")
            compare(findChild(keypad, "digitsLine").text, "5")
            // Neither letters nor "+" are tones.
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Plus)
            CallRig.settle()
            compare(CallRig.operations().filter(op => op.startsWith("dtmf:")).length, before + 1)
            compare(view.dialed, "5")
            // The key in row 3, column 1.
            click(findChild(keypad, "key0"))
            CallRig.settle()
            compare(view.dialed, "50")
        }

        function test_refusedToneIsNotShown() {
            connectedCall()
            click(item("keypad"))
            CallRig.refuseTone("7")
            keyClick(Qt.Key_7)
            CallRig.settle()
            verify(CallRig.operations().indexOf("dtmf:7") >= 0)
            compare(view.dialed, "")
            const error = findChild(item("inCallKeypad"), "error")
            verify(error.visible)
            verify(error.text.indexOf("7") >= 0)
            keyClick(Qt.Key_8)
            CallRig.settle()
            compare(view.dialed, "8")
            verify(!error.visible)
        }

        // The statistics, the keypad and the other form come in with the spring: its duration,
        // and in the end fully shown in their place.
        function test_panelsComeInWithTheSpring() {
            connectedCall()
            const cases = [
                { animation: "statsIn", part: "statsPanel", show: () => view.showStats = true },
                { animation: "keypadIn", part: "inCallKeypad", show: () => view.showKeypad = true },
                { animation: "formIn", part: "miniBar", show: () => view.toggleMiniBar() },
                { animation: "formIn", part: "fullControls", show: () => view.toggleMiniBar() }
            ]
            for (const c of cases) {
                c.show()
                const animation = item(c.animation)
                verify(animation.running, c.animation)
                const parts = animation.animations ?? [animation]
                for (let i = 0; i < parts.length; ++i)
                    compare(parts[i].duration, Motion.springDuration, c.animation)
                tryVerify(() => !animation.running, 2000, c.animation)
                const part = item(c.part)
                compare(part.opacity, 1, c.part)
                if (part.transform.length > 0)
                    compare(part.transform[0].y, 0, c.part)
            }
            verify(!view.animating)
        }

        function test_digitsLineShowsTheLastEighteen() {
            connectedCall()
            view.showKeypad = true
            view.dialed = "1234567890123456789012"
            compare(findChild(item("inCallKeypad"), "digitsLine").text, "567890123456789012")
            view.dialed = ""
            compare(findChild(item("inCallKeypad"), "digitsLine").text, " ")
        }
    }
}
