import QtQuick
import Palvox.Services

// The directory screen of the main window: DirectoryView on the session's directory, the live
// presence and the address book.
DirectoryView {
    id: screen

    hasDirectory: Session.directory.hasDirectory
    loadError: Session.directory.error
    contactsAuthorized: PhoneContacts.authorized
    contactsEnabled: PhoneContacts.enabled
    entries: DirectoryFilter {
        store: Session.directory
        presence: Live.presence
        excludedId: Session.hasMe ? Session.me.id : ""
    }
    contacts: ContactFilter {
        contacts: PhoneContacts
    }

    onReload: Session.directory.reload()
    onDial: number => Phone.dial(number)
    onContactsSettingsRequested: PhoneContacts.openPrivacySettings()
    onContactsRequested: PhoneContacts.requestRead()
}
