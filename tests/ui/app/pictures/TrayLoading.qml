import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 175
    sessionState: RootView.Loading
    registration: TrayPanel.Registering
    userName: ""
}
