import QtQuick
import Palvox.Ui.App
import Palvox.Ui.Call
import Palvox.Test.Values

// The tray panel signed in and registered, with five finished calls (one missed) and nothing
// going on; each picture changes what it shows. The picture is taken at a fixed height, since
// the panel's own height is known only once it is laid out.
TrayPanel {
    height: 440
    sessionState: MacRootView.SignedIn
    registration: TrayPanel.Registered
    userName: "Ada Lovelace"
    userExtension: "201"
    hasActiveCall: false
    call: CallValues.call({})
    clock: pictureClock
    startingCall: false
    recentCalls: finished
    doNotDisturb: false

    // The pictures show the same call times on every run.
    CallClock {
        id: pictureClock
        now: new Date(2026, 2, 2, 12, 0, 0)
    }

    ListModel {
        id: calls
        ListElement { callId: "1"; remote: "204"; name: "Grace Hopper"; incoming: true; answered: true; inProgress: false }
        ListElement { callId: "2"; remote: "+493012345678"; name: ""; incoming: true; answered: false; inProgress: false }
        ListElement { callId: "3"; remote: "212"; name: "Alan Turing"; incoming: false; answered: true; inProgress: false }
        ListElement { callId: "4"; remote: "230"; name: "Katherine Johnson"; incoming: false; answered: false; inProgress: false }
        ListElement { callId: "5"; remote: "+441632960961"; name: "Tim Berners-Lee"; incoming: true; answered: true; inProgress: false }
        ListElement { callId: "6"; remote: "299"; name: "Older call"; incoming: true; answered: true; inProgress: false }
    }

    FinishedCalls {
        id: finished
        sourceModel: calls
        limit: 5
    }
}
