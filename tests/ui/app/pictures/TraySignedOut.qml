import QtQuick
import Palvox.Ui.App
import Palvox.Services

TrayScene {
    height: 175
    sessionState: SessionState.SignedOut
    registration: PhoneRegistration.Off
    userName: ""
}
