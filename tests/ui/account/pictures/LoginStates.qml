import QtQuick
import Palvox.Ui
import Palvox.Ui.Account
import Palvox.Services

// The sign-in screen signed out, asking the server, waiting for the browser, and after a
// failed sign-in with a long error text.
Rectangle {
    width: 1683
    height: 560
    color: Theme.separator

    Row {
        anchors.fill: parent
        spacing: 1

        LoginView {
            width: 420
            height: parent.height
            sessionState: SessionState.SignedOut
            error: ""
            server: "https://dashboard.palvox.net"
        }

        LoginView {
            width: 420
            height: parent.height
            sessionState: SessionState.SigningIn
            checkingServer: true
            error: ""
            server: "https://dashboard.palvox.net"
        }

        LoginView {
            width: 420
            height: parent.height
            sessionState: SessionState.SigningIn
            error: ""
            server: "https://dashboard.palvox.net"
        }

        LoginView {
            width: 420
            height: parent.height
            sessionState: SessionState.SignedOut
            error: "The sign-in was not accepted: invalid_grant. Try again, or ask the administrator of your phone system to check your account."
            server: "https://dashboard.palvox.net"
        }
    }
}
