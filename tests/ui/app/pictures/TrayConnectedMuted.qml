import QtQuick
import Palvox.Services
import Palvox.Ui.App
import Palvox.Test.Values

TrayScene {
    height: 500
    hasActiveCall: true
    doNotDisturb: true
    call: CallValues.call({ remote: "+493012345678", remoteName: "", hasRemoteName: false, status: PhoneActiveCall.Connected,
             hasConnectedAt: true, connectedAt: new Date(clock.now.getTime() - 754000), muted: true, held: false,
             transferring: false })
}
