import QtQuick
import Palvox.Services
import Palvox.Ui.Browse

// Recents bound to the session's history, named from the directory and the address book.
RecentsView {
    model: RecentsModel {
        sourceModel: Session.historyItems
        directory: Session.directory
        contacts: PhoneContacts
        avatars: Session.avatars
    }
    loading: Session.history.loading
    hasLoaded: Session.history.hasLoaded
    lastError: Session.history.lastError
    startingCall: Phone.startingCall
    onReloadRequested: Session.history.requestReload()
    onLoadMoreRequested: Session.history.requestMore()
    onCallRequested: number => Phone.dial(number)
}
