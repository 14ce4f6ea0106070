import QtQuick
import Palvox.Ui
import Palvox.Ui.App

Rectangle {
    width: 440
    height: 200
    color: Theme.background

    AppSettingsSection {
        x: 20
        y: 20
        width: 400
        keepInTray: true
        trayAvailable: true
        openAtLogin: true
        loginError: ""
    }
}
