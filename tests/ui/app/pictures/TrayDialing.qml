import QtQuick
import Palvox.Ui.App

// A call back from the second row is starting: only that row spins.
TrayScene {
    startingCall: true
    dialing: TrayPanel.Recent
    dialingId: "3"
}
