import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The transfer sheet over the session's directory, without the signed-in user.
TransferSheet {
    directory: Session.directory
    meId: Session.hasMe ? Session.me.id : ""
}
