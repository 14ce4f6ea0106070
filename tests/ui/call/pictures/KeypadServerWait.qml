import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// The server refused the registration and asked to wait: offline, with why and when the next
// try goes, as the core words it.
KeypadView {
    width: 720
    height: 640
    registration: RegistrationBadge.Failed
    registrationFailure: "503 Service Unavailable; the server asked to wait, next try at 14:35:10"
    startingCall: false
    Component.onCompleted: number = "1002"
}
