import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 175
    sessionState: RootView.SignedOut
    registration: TrayPanel.Off
    userName: ""
}
