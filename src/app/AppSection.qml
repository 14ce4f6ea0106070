import QtQuick
import Palvox.App
import Palvox.Ui.App

// The settings' "App" section bound to the app's preferences: the settings window places it
// (for instance through a Component it is handed), and it reads the disk again each time it is
// made, so a change made elsewhere shows.
AppSettingsSection {
    keepInTray: AppPreferences.keepInTray
    trayAvailable: AppPreferences.trayAvailable
    openAtLogin: AppPreferences.openAtLogin
    loginError: AppPreferences.loginError
    onKeepInTrayToggled: keep => AppPreferences.keepInTray = keep
    onOpenAtLoginToggled: open => AppPreferences.setOpenAtLogin(open)
    Component.onCompleted: AppPreferences.refresh()
}
