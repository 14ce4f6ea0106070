pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// One call's state in a few words, or the time since it was answered. Whoever shows it gives it
// its font and colour.
Text {
    id: root

    // The call (Phone.activeCall or Phone.heldCall): status, held, transferring,
    // hasConnectedAt, connectedAt.
    required property var call

    // The flags count only once the call is connected.
    readonly property bool connected: call.status === PhoneActiveCall.Connected
    readonly property bool counting: connected && !call.transferring && !call.held
                                     && call.hasConnectedAt
    property date now: new Date()

    function statusText(): string {
        switch (call.status) {
        case PhoneActiveCall.Calling: return qsTr("Calling…");
        case PhoneActiveCall.Ringing: return qsTr("Ringing…");
        case PhoneActiveCall.Incoming: return qsTr("Incoming call");
        }
        if (call.transferring)
            return qsTr("Transferring…");
        if (call.held)
            return qsTr("On hold");
        return call.hasConnectedAt ? CallStats.elapsedSince(call.connectedAt, now) : "";
    }

    text: statusText()
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    // Ticks only while the time is shown.
    Timer {
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: root.counting && root.visible
        onTriggered: root.now = new Date()
    }
}
