import QtQuick
import QtTest
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test
import "../../Settled.js" as Settled

// Pictures of the call window in each form, in the palette KQ_COLOR_SCHEME names, written to
// KQ_PICTURES_DIR. Each state is reached on the fake core as a real call would reach it.
Rectangle {
    width: 400
    height: 720
    color: Theme.background

    CallView {
        id: view
        width: implicitWidth
        height: implicitHeight
    }

    TestCase {

        id: picturesCase
        name: "CallWindowPictures"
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

        function picture(name) {
            tryVerify(() => !view.animating)
            Settled.settle(picturesCase, view)
            const image = grabImage(view)
            image.save(CallRig.picturePath(name))
        }

        function connected(name) {
            CallRig.ringIn("+41445550101", name)
            CallRig.answer()
        }

        function test_pictures() {
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            picture("CallIncoming")
            CallRig.reset()

            CallRig.dialOut("1002")
            CallRig.reportRinging()
            picture("CallRinging")
            CallRig.reset()

            // Turned away: the call stays a moment, saying why.
            CallRig.dialOut("1002")
            CallRig.reportRinging()
            CallRig.reportRefused(486, "486 Busy Here")
            picture("CallRefused")
            view.miniBar = true
            picture("MiniRefused")
            view.miniBar = false
            CallRig.reset()

            connected("Ada Lovelace")
            picture("CallConnected")
            view.showStats = true
            picture("CallStatistics")
            view.showStats = false
            view.toggleMute()
            view.showKeypad = true
            view.sendDigits("1")
            view.sendDigits("2")
            view.sendDigits("#")
            picture("CallMutedKeypad")
            CallRig.reset()

            connected("")
            CallRig.refuseTone("9")
            view.showKeypad = true
            view.sendDigits("9")
            picture("CallToneRefused")
            CallRig.reset()

            // Colleagues with a picture in the directory.
            view.callerAvatar = { url: Qt.resolvedUrl("../../shared/data/portrait.png") + "#now",
                                  version: "1" }
            connected("Ben Okafor")
            tryVerify(() => findChild(view, "avatar").showsPicture)
            picture("CallConnectedPicture")
            CallRig.reset()
            view.callerAvatar = undefined

            view.heldAvatar = { url: Qt.resolvedUrl("../../shared/data/face.png") + "#now",
                                version: "1" }
            connected("Ada Lovelace")
            CallRig.holdAndCall("1003", "Grace Hopper")
            picture("CallWithHeld")
            CallRig.reportTransferring()
            picture("CallTransferring")
            CallRig.reset()

            // A conference: its roster in place of the caller, a few rows of it in sight.
            connected("Ada Lovelace")
            CallRig.holdConference(2)
            tryCompare(findChild(view, "conferenceSlot"), "active", true)
            picture("CallConference")
            CallRig.holdConference(40)
            tryCompare(findChild(view, "conferenceSlot").item, "count", 41)
            // Who joined has faded in.
            const tiles = findChild(view, "tiles")
            waitForItemPolished(tiles)
            tryVerify(() => {
                for (let i = 0; i < tiles.count; ++i) {
                    const tile = tiles.itemAtIndex(i)
                    if (tile && tile.opacity < 1)
                        return false
                }
                return true
            })
            picture("CallConferenceCrowd")
            CallRig.reset()

            view.miniBar = true
            CallRig.ringIn("+41445550101", "Ada Lovelace")
            picture("MiniIncoming")
            CallRig.reset()

            connected("Ada Lovelace")
            CallRig.holdAndCall("1003", "Grace Hopper")
            view.toggleMute()
            picture("MiniConnectedWithHeld")
        }
    }
}
