pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// One call's state in a few words, or the time since it was answered. Whoever shows it gives it
// its font and colour.
Text {
    id: root

    // The call (Phone.activeCall or Phone.heldCall).
    required property phoneActiveCall call
    // The time counts against this clock; the wall clock when none is given.
    property CallClock clock: null
    // Said instead of the call's state while it is set: why the last call did not go through.
    property string reason: ""

    readonly property bool counting: status.counting

    CallStatus {
        id: status
        call: root.call
        shown: root.visible
        clock: root.clock
    }

    text: root.reason !== "" ? root.reason : status.text
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
