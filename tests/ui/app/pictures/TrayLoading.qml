import QtQuick
import Palvox.Ui.App

TrayScene {
    sessionState: MacRootView.Loading
    registration: TrayPanel.Registering
    userName: ""
}
