import QtQuick
import Palvox.Ui.App

TrayScene {
    sessionState: MacRootView.SignedOut
    registration: TrayPanel.Off
    userName: ""
}
