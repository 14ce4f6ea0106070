#include "AppWiring.h"

#include "ColleagueExport.h"
#include "data/CallContactIntent.h"
#include "live/Live.h"
#include "session/Avatars.h"
#include "session/CallHistory.h"
#include "session/DirectoryStore.h"
#include "session/Session.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"

#include <QTimer>

namespace kq {

AppWiring::AppWiring(const Objects& objects, QObject* parent)
    : QObject(parent), m_objects(objects), m_colleagues(objects.session),
      m_pictures(&objects.session.avatars())
{
    Phone& phone = m_objects.phone;
    Session& session = m_objects.session;

    // Callers are named from the session's colleagues, then the address book; the directory
    // copy is always asked last.
    phone.callerNames().setColleagues(&session.directory());
    phone.callerNames().setContacts(&m_objects.phoneContacts);

    // Every avatar tile shows the session's pictures.
    PictureSource::install(&m_pictures);

    // A colleague chosen in the desktop's search is dialled once the phone is registered.
    connect(&m_objects.callIntent, &CallContactIntent::dial, &phone, &Phone::dialWhenRegistered);

    // Each ended call reloads the first page of the history a moment later; a reload still
    // running turns the next away by itself.
    connect(&phone, &Phone::callFinished, this, [this] {
        QTimer::singleShot(m_historyDelay, &m_objects.session, [this] {
            [[maybe_unused]] auto reload = m_objects.session.history().load();
        });
    });

    // The live feed follows whichever call is in progress here, whether or not a window is.
    connect(&phone, &Phone::activeSipCallIdChanged, this,
            [this] { m_objects.session.live().follow(m_objects.phone.activeSipCallId()); });

    m_objects.colleagueExport.setDirectory(&m_colleagues);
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
