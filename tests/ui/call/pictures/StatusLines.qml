import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The status line in each state of a call, as the call window shows it.
Rectangle {
    width: 260
    height: column.implicitHeight + 24
    color: Theme.card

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
                  connectedAt: new Date(Date.now() - 42000) },
                { status: PhoneActiveCall.Connected, hasConnectedAt: true,
                  connectedAt: new Date(Date.now() - 3600000) }
            ]

            StatusLine {
                required property var modelData
                call: Object.assign({ held: false, transferring: false, hasConnectedAt: false,
                                      connectedAt: new Date(NaN) }, modelData)
                color: Theme.textSecondary
                font: Theme.callout
            }
        }
    }
}
