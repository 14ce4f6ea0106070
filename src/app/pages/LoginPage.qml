import QtQuick
import Palvox.Services
import Palvox.Ui.Account

// The sign-in screen bound to the session.
BodyFontScope {
    contentItem: LoginView {
        sessionState: Session.state
        error: Session.error
        server: Session.server
        onServerSaveRequested: text => serverRefusal = Session.chooseServer(text)
        onSignInRequested: Session.beginSignIn()
        onCancelRequested: Session.cancelSignIn()
    }
}
