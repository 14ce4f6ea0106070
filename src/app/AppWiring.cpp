#include "AppWiring.h"

#include "ColleagueExport.h"
#include "data/CallContactIntent.h"
#include "session/Avatars.h"
#include "session/DirectoryStore.h"
#include "session/Session.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"

namespace kq {

AppWiring::AppWiring(const Objects& objects, QObject* parent)
    : QObject(parent), m_objects(objects), m_colleagues(objects.session),
      m_pictures(&objects.session.avatars())
{
    Phone& phone = m_objects.phone;
    Session& session = m_objects.session;

    // Callers the session's colleagues do not name are named from the address book; the
    // directory copy is always asked last.
    phone.callerNames().setContacts(&m_objects.phoneContacts);

    // A colleague chosen in the desktop's search is dialled once the phone is registered.
    connect(&m_objects.callIntent, &CallContactIntent::dial, &phone, &Phone::dialWhenRegistered);

    m_objects.colleagueExport.setDirectory(&m_colleagues);
    // The export changed the address book: the count the settings show is read again (the
    // exported colleagues are no people of it, the directory lists them).
    connect(
        &m_objects.colleagueContacts, &ColleagueContacts::storeChanged, &m_objects.phoneContacts,
        [contacts = &m_objects.phoneContacts] { [[maybe_unused]] auto task = contacts->load(); });
    connect(&session.directory(), &DirectoryStore::directoryChanged, this,
            &AppWiring::directoryChanged);
}

QCoro::Task<> AppWiring::startUp()
{
    if (m_startedUp)
        co_return;
    m_startedUp = true;
    // The address book and the kept sign-in load side by side: an address-book service that
    // the bus must start first (seconds on a fresh login) holds up no part of the set-up, and
    // the names it gives show in the lists as soon as it answers.
    QCoro::Task<> contacts = m_objects.phoneContacts.load();
    co_await m_objects.session.restore();
    co_await contacts;
}

void AppWiring::directoryChanged()
{
    const std::optional<Directory>& directory = m_objects.session.directory().directory();
    // Signed out: the contacts exported earlier stay as they are; the next directory, also an
    // equal one after signing in again, is exported anew.
    if (!directory) {
        m_users.reset();
        return;
    }
    if (m_users == directory->users)
        return;
    m_users = directory->users;
    [[maybe_unused]] auto sync = m_objects.colleagueContacts.sync(
        directory->users, m_colleagues.selfId(), m_colleagues.avatarLoader());
}

} // namespace kq
