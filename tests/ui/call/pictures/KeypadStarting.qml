import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

KeypadView {
    width: 720
    height: 640
    registration: RegistrationBadge.Registered
    startingCall: true
    Component.onCompleted: number = "+4930123456789"
}
