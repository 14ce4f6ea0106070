import QtQuick
import Palvox.Ui.App
import Palvox.Services

TrayScene {
    height: 530
    registration: PhoneRegistration.Failed
    errorText: "Do not disturb could not be changed: the server refused the request."
    dialRefusal: "“hello” is not a phone number or extension."
}
