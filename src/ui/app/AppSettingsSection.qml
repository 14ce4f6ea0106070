import QtQuick
import Palvox.Ui

// The "App" section of the settings: whether closing the window keeps the app in the system
// tray, and whether it opens at login. The switches show what the owner holds; a change is
// asked for with the signals, and a refused one springs back to the value the owner keeps.
// Built of the settings' own section and rows, so it looks as every other section does.
SettingsSection {
    id: root

    required property bool keepInTray
    // Without a tray the app cannot stay behind a closed window, whatever the setting says.
    required property bool trayAvailable
    required property bool openAtLogin
    // Why the last change of "Open at login" failed; empty when it did not.
    required property string loginError

    signal keepInTrayToggled(bool keep)
    signal openAtLoginToggled(bool open)

    readonly property bool staysInTray: keepInTray && trayAvailable

    header: qsTr("App")
    footer: staysInTray
            ? qsTr("Closing the window keeps palvox KQ in the system tray, so calls still reach this computer.")
            : qsTr("Closing the window quits palvox KQ; calls then only reach your other devices.")

    SettingsRow {
        id: trayRow
        title: qsTr("Keep running in the system tray")
        iconName: "system-tray"
        // Without a tray: why the switch is off, in the row itself.
        subtitle: root.trayAvailable ? "" : qsTr("This desktop has no system tray.")
        value: ToggleSwitch {
            objectName: "keepInTray"
            // Without a tray there is nothing to keep the app in: off, and not to be switched
            // on.
            enabled: root.trayAvailable
            checked: root.staysInTray
            Accessible.name: trayRow.title
            Accessible.description: trayRow.subtitle
            onToggled: {
                root.keepInTrayToggled(checked);
                checked = Qt.binding(() => root.staysInTray);
            }
        }
    }

    SettingsRow {
        id: loginRow
        title: qsTr("Open at login")
        iconName: "open-at-login"
        separatorVisible: root.loginError !== ""
        value: ToggleSwitch {
            objectName: "openAtLogin"
            checked: root.openAtLogin
            Accessible.name: loginRow.title
            onToggled: {
                root.openAtLoginToggled(checked);
                checked = Qt.binding(() => root.openAtLogin);
            }
        }
    }

    SettingsNote {
        objectName: "loginError"
        visible: root.loginError !== ""
        text: root.loginError
        Accessible.role: Accessible.AlertMessage
    }
}
