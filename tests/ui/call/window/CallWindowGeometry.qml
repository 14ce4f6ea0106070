import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test

// The call window as the app shows it, under a window manager that honours size hints: in every
// form and state a call goes through, the window takes its content's size, its size hints pin
// that size, and every part the content shows lies inside the window.
Item {
    id: scene
    width: 100
    height: 100

    CallWindow {
        id: callWindow
    }

    TestCase {
        name: "CallWindowGeometry"
        when: windowShown

        readonly property CallView view: callWindow.view

        function init() {
            CallRig.reset()
            view.miniBar = false
            view.showStats = false
            view.showKeypad = false
            callWindow.show()
        }

        function cleanup() {
            view.closeSheet()
            CallRig.reset()
            callWindow.hide()
        }

        function item(name) {
            const found = findChild(view, name)
            verify(found, name)
            return found
        }

        // The window manager answers a resize when it likes: wait for the size it gave the
        // window (the content fills what the window really got), then check it.
        function holdsContent(state) {
            waitForItemPolished(view)
            const size = callWindow.contentSize
            verify(size.width > 1 && size.height > 1, state)
            tryCompare(view, "width", size.width, 5000, state + ": width")
            tryCompare(view, "height", size.height, 5000, state + ": height")
            compare(callWindow.width, size.width, state + ": window width")
            compare(callWindow.height, size.height, state + ": window height")
            compare(callWindow.minimumWidth, size.width, state + ": minimum width")
            compare(callWindow.maximumWidth, size.width, state + ": maximum width")
            compare(callWindow.minimumHeight, size.height, state + ": minimum height")
            compare(callWindow.maximumHeight, size.height, state + ": maximum height")
            for (const name of ["heldCallStrip", "statsPanel", "callButtons", "inCallKeypad", "miniBar"]) {
                const part = item(name)
                if (!part.visible)
                    continue
                const at = part.mapToItem(null, 0, 0)
                verify(at.y >= 0 && at.y + part.height <= callWindow.height,
                       `${state}: ${name} spans ${at.y}..${at.y + part.height} of ${callWindow.height}`)
                verify(at.x >= 0 && at.x + part.width <= callWindow.width,
                       `${state}: ${name} spans x ${at.x}..${at.x + part.width} of ${callWindow.width}`)
            }
            const sheet = view.sheetSlot.item
            if (sheet) {
                tryVerify(() => sheet.opened, 5000, state + ": sheet opened")
                const at = sheet.contentItem.mapToItem(null, 0, 0)
                verify(at.y >= 0 && at.y + sheet.height <= callWindow.height,
                       `${state}: the sheet spans ${at.y}..${at.y + sheet.height} of ${callWindow.height}`)
            }
        }

        function connectedCall() {
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            CallRig.answer()
            compare(Phone.activeCall.status, PhoneActiveCall.Connected)
        }

        function test_fullControls() {
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            holdsContent("incoming")
            CallRig.answer()
            holdsContent("connected")
            view.showStats = true
            holdsContent("statistics")
            view.toggleKeypad()
            holdsContent("statistics and keypad")
            view.showStats = false
            holdsContent("keypad")
            view.toggleKeypad()
            holdsContent("connected again")
        }

        function test_sheets() {
            connectedCall()
            holdsContent("connected")
            view.showTransferSheet()
            holdsContent("transfer sheet")
            view.closeSheet()
            holdsContent("transfer sheet closed")
            view.showAddCallSheet()
            holdsContent("add-call sheet")
            view.closeSheet()
            holdsContent("add-call sheet closed")
        }

        function test_twoCalls() {
            connectedCall()
            holdsContent("one call")
            CallRig.holdAndCall("1003", "Grace Hopper")
            verify(item("heldCallStrip").visible)
            holdsContent("two calls")
            view.showStats = true
            view.toggleKeypad()
            holdsContent("two calls, statistics and keypad")
        }

        function test_miniBarAndBack() {
            connectedCall()
            holdsContent("full controls")
            view.toggleMiniBar()
            holdsContent("mini bar")
            view.toggleMiniBar()
            holdsContent("full controls again")
        }

        // The mini bar chosen in an earlier call: the window first appears as the bar.
        function test_rememberedMiniBarThenFull() {
            view.miniBar = true
            connectedCall()
            holdsContent("remembered mini bar")
            view.toggleMiniBar()
            holdsContent("full controls")
            view.showStats = true
            holdsContent("full controls with statistics")
        }
    }
}
