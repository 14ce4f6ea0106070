import QtQuick
import QtQuick.Controls.Basic
import Palvox.App
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.App

// The tray item's panel as a frameless window, its content bound to the app's objects. The
// tray controller makes it, places it beside the item and hides it when it loses the focus.
Window {
    id: panelWindow

    required property TrayController tray

    objectName: "trayPanel"
    title: "palvox KQ"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 300
    height: panel.implicitHeight
    color: "transparent"

    // Opened from the tray, the panel takes what is typed at once.
    onVisibleChanged: if (visible) panel.takeKeyboard()

    TrayPanelModel {
        id: trayModel
        phone: Phone
        session: Session
    }

    FinishedCalls {
        id: finished
        sourceModel: Session.historyItems
        limit: 5
    }

    TrayPanel {
        id: panel
        anchors.fill: parent
        sessionState: Session.state
        registration: Phone.registration.kind
        userName: trayModel.userName
        userExtension: trayModel.userExtension
        hasActiveCall: Phone.hasActiveCall
        call: Phone.activeCall
        startingCall: Phone.startingCall
        recentCalls: finished
        doNotDisturb: trayModel.doNotDisturb
        errorText: Phone.lastError !== "" ? Phone.lastError : Session.error

        onDialRequested: number => Phone.dial(number)
        onCallBackRequested: remote => Phone.dial(remote)
        onAnswerRequested: Phone.primaryAction()
        onMuteRequested: muted => trayModel.setMuted(muted)
        onHangUpRequested: trayModel.hangUp()
        onCallWindowRequested: panelWindow.tray.openCallWindow()
        onDoNotDisturbRequested: wanted => trayModel.requestDoNotDisturb(wanted)
        onErrorDismissed: {
            if (Phone.lastError !== "")
                Phone.clearLastError();
            else
                Session.error = "";
        }
        onOpenMainRequested: panelWindow.tray.openMainWindow()
        onSettingsRequested: panelWindow.tray.openSettings()
        onQuitRequested: panelWindow.tray.quit()
        onCloseRequested: panelWindow.tray.closePanel()
    }
}
