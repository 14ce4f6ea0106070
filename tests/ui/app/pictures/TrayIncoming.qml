import QtQuick
import Palvox.Services
import Palvox.Ui.App
import Palvox.Test.Values

TrayScene {
    height: 500
    hasActiveCall: true
    call: CallValues.call({ remote: "204", remoteName: "Grace Hopper", hasRemoteName: true, status: PhoneActiveCall.Incoming,
             hasConnectedAt: false, connectedAt: new Date(), muted: false, held: false, transferring: false })
}
