import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 500
    hasActiveCall: true
    doNotDisturb: true
    call: ({ remote: "+493012345678", remoteName: "", hasRemoteName: false, status: TrayPanel.Connected,
             hasConnectedAt: true, connectedAt: new Date(Date.now() - 754000), muted: true, held: false,
             transferring: false })
}
