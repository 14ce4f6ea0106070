import QtQuick
import Palvox.Ui
import Palvox.Ui.App

// The "App" section on a desktop without a system tray.
Rectangle {
    width: 440
    height: 220
    color: Theme.background

    AppSettingsSection {
        x: 20
        y: 20
        width: 400
        keepInTray: true
        trayAvailable: false
        openAtLogin: false
        loginError: ""
    }
}
