import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 175
    sessionState: MacRootView.Loading
    registration: TrayPanel.Registering
    userName: ""
}
