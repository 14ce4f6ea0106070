import QtQuick
import Palvox.Ui.App

TrayScene {
    height: 500
    hasActiveCall: true
    call: ({ remote: "204", remoteName: "Grace Hopper", hasRemoteName: true, status: TrayPanel.Incoming,
             hasConnectedAt: false, connectedAt: new Date(), muted: false, held: false, transferring: false })
}
