import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 175
    sessionState: MacRootView.SignedOut
    registration: TrayPanel.Off
    userName: ""
}
