import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

KeypadView {
    width: 720
    height: 640
    registration: RegistrationBadge.Registered
    startingCall: false
    Component.onCompleted: number = ""
}
