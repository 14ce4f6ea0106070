import QtQuick
import Palvox.Services
import Palvox.Ui.Account

// The sign-in screen bound to the session.
BodyFontScope {
    contentItem: LoginView {
        sessionState: Session.state
        error: Session.error
        server: Session.server
        defaultServer: Session.defaultServer
        checkingServer: Session.checkingServer
        onDefaultServerRequested: Session.useDefaultServer()
        onServerSaveRequested: text => serverRefusal = Session.chooseServer(text)
        onSignInRequested: Session.beginSignIn()
        onCancelRequested: Session.cancelSignIn()
    }
}
