import QtQuick
import Palvox.Ui
import Palvox.Ui.Account
import Palvox.Services

// The "Server" dialog on another server, after an address without a scheme was refused: the way
// back to the default server under it.
LoginView {
    id: view
    width: 420
    height: 560
    sessionState: SessionState.SignedOut
    error: ""
    server: "http://127.0.0.1:9"
    defaultServer: "https://dashboard.palvox.net"
    onServerSaveRequested: serverRefusal = "Enter an address that starts with https:// or http://."
    // Once the view is in its window: a dialog opens only there.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            view.openServerDialog();
            view.serverText = "pbx.example.com:8443";
            view.saveServer();
        }
    }
}
