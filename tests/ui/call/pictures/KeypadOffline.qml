import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// The phone lost its registration: Call greyed out, and why under it.
KeypadView {
    width: 720
    height: 640
    registration: RegistrationBadge.Failed
    registrationFailure: "The server did not answer"
    startingCall: false
    Component.onCompleted: number = "1002"
}
