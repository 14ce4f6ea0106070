import QtQuick
import Palvox.Ui.Call

KeypadView {
    width: 720
    height: 640
    registered: true
    startingCall: false
    Component.onCompleted: number = "+4930123456789"
}
