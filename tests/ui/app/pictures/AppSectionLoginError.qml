import QtQuick
import Palvox.Ui
import Palvox.Ui.App

Rectangle {
    width: 440
    height: 230
    color: Theme.background

    AppSettingsSection {
        x: 20
        y: 20
        width: 400
        keepInTray: false
        trayAvailable: true
        openAtLogin: false
        loginError: "Could not write /home/ada/.config/autostart/net.palvox.kq.desktop: Permission denied"
    }
}
