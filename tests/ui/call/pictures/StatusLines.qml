import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test.Values

// The status line in each state of a call, as the call window shows it.
Rectangle {
    width: 260
    height: column.implicitHeight + 24
    color: Theme.card

    // The picture shows the same times on every run.
    CallClock {
        id: pictureClock
        now: new Date(2026, 2, 2, 12, 0, 0)
    }

    Column {
        id: column
        x: 16
        y: 12
        spacing: 8

        Repeater {
            model: [
                { status: PhoneActiveCall.Calling },
                { status: PhoneActiveCall.Ringing },
                { status: PhoneActiveCall.Incoming },
                { status: PhoneActiveCall.Connected, transferring: true },
                { status: PhoneActiveCall.Connected, held: true },
                { status: PhoneActiveCall.Connected, hasConnectedAt: true,
                  connectedAt: new Date(pictureClock.now.getTime() - 42000) },
                { status: PhoneActiveCall.Connected, hasConnectedAt: true,
                  connectedAt: new Date(pictureClock.now.getTime() - 3600000) }
            ]

            StatusLine {
                required property var modelData
                call: CallValues.call(modelData)
                clock: pictureClock
                color: Theme.textSecondary
                font: Theme.callout
            }
        }
    }
}
