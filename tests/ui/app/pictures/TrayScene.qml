import QtQuick
import Palvox.Ui.App
import Palvox.Ui.Call
import Palvox.Test.Recents
import Palvox.Test.Values
import Palvox.Services

// The tray panel signed in and registered, with the five newest of the history's finished calls
// (one missed) and nothing going on; each picture changes what it shows. The picture is taken at
// a fixed height, since the panel's own height is known only once it is laid out.
TrayPanel {
    height: 440
    sessionState: SessionState.SignedIn
    registration: PhoneRegistration.Registered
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

    // The session's call history, from the server's log: the user is extension 200.
    RecentsFixture {
        id: history

        function row(id, remote, name, incoming, answered, minutes) {
            const start = new Date(Date.UTC(2026, 2, 2, 11, 0) - minutes * 60000);
            const r = { callUuid: id, startAt: start.toISOString() };
            if (answered)
                r.answerAt = new Date(start.getTime() + 4000).toISOString();
            return Object.assign(r, incoming ? { from: remote, to: "200", direction: "inbound", fromName: name }
                                             : { from: "200", to: remote, direction: "outbound", toName: name });
        }

        Component.onCompleted: setCalls([
            row("1", "204", "Grace Hopper", true, true, 0),
            row("2", "+493012345678", "", true, false, 20),
            row("3", "212", "Alan Turing", false, true, 45),
            row("4", "230", "Katherine Johnson", false, false, 90),
            row("5", "+441632960961", "Tim Berners-Lee", true, true, 200),
            row("6", "299", "Older call", true, true, 600),
        ])
    }

    FinishedCalls {
        id: finished
        sourceModel: history.history
        limit: 5
    }
}
