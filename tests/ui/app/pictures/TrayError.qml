import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 530
    registration: TrayPanel.Failed
    errorText: "Do not disturb could not be changed: the server refused the request."
    dialRefusal: "“hello” is not a phone number or extension."
}
