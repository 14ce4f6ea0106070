import QtQuick
import Palvox.Ui

// The "App" section of the settings: whether closing the window keeps the app in the system
// tray, and whether it opens at login. The switches show what the owner holds; a change is
// asked for with the signals, and a refused one springs back to the value the owner keeps.
Column {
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

    spacing: Theme.spacing

    Text {
        text: qsTr("App")
        color: Theme.textSecondary
        font: Theme.footnote
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        width: root.width
        implicitHeight: switches.implicitHeight + 16
        radius: Theme.radiusLarge
        color: Theme.card
        border.width: 1
        border.color: Theme.separator

        Column {
            id: switches
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6

            Item {
                width: parent.width
                implicitHeight: traySwitch.implicitHeight
                Icon {
                    id: trayIcon
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "system-tray"
                    color: Theme.textSecondary
                }
                Text {
                    anchors.left: trayIcon.right
                    anchors.leftMargin: 10
                    anchors.right: traySwitch.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: trayLabel.text
                    elide: Text.ElideRight
                    color: root.trayAvailable ? Theme.textPrimary : Theme.textSecondary
                    font: Theme.body
                }
                ToggleSwitch {
                    id: traySwitch
                    objectName: "keepInTray"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    // Without a tray there is nothing to keep the app in: off, and not to be
                    // switched on.
                    enabled: root.trayAvailable
                    checked: root.staysInTray
                    Accessible.name: trayLabel.text
                    Accessible.description: root.trayAvailable ? "" : noTray.text
                    onToggled: {
                        root.keepInTrayToggled(checked);
                        checked = Qt.binding(() => root.staysInTray);
                    }
                    Text {
                        id: trayLabel
                        visible: false
                        text: qsTr("Keep running in the system tray")
                    }
                }
            }

            Text {
                id: noTray
                objectName: "noTray"
                x: 26
                width: parent.width - x
                visible: !root.trayAvailable
                text: qsTr("This desktop has no system tray.")
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font: Theme.footnote
            }

            Item {
                width: parent.width
                implicitHeight: loginSwitch.implicitHeight
                Icon {
                    id: loginIcon
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "open-at-login"
                    color: Theme.textSecondary
                }
                Text {
                    anchors.left: loginIcon.right
                    anchors.leftMargin: 10
                    anchors.right: loginSwitch.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Open at login")
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font: Theme.body
                }
                ToggleSwitch {
                    id: loginSwitch
                    objectName: "openAtLogin"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.openAtLogin
                    Accessible.name: qsTr("Open at login")
                    onToggled: {
                        root.openAtLoginToggled(checked);
                        checked = Qt.binding(() => root.openAtLogin);
                    }
                }
            }

            Text {
                objectName: "loginError"
                width: parent.width
                visible: root.loginError !== ""
                text: root.loginError
                wrapMode: Text.Wrap
                color: Theme.red
                font: Theme.footnote
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }

    Text {
        objectName: "footer"
        width: root.width
        wrapMode: Text.Wrap
        text: root.staysInTray
              ? qsTr("Closing the window keeps palvox KQ in the system tray, so calls still reach this computer.")
              : qsTr("Closing the window quits palvox KQ; calls then only reach your other devices.")
        color: Theme.textSecondary
        font: Theme.footnote
    }
}
