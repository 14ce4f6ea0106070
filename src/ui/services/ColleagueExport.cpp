#include "ColleagueExport.h"

#include "Services.h"

namespace kq::ui {

ColleagueExport::ColleagueExport(ColleagueContacts& contacts, QObject* parent)
    : QObject(parent), m_contacts(contacts)
{
    connect(&contacts, &ColleagueContacts::enabledChanged, this, &ColleagueExport::enabledChanged);
    connect(&contacts, &ColleagueContacts::syncingChanged, this, &ColleagueExport::syncingChanged);
    connect(&contacts, &ColleagueContacts::lastErrorChanged, this,
            &ColleagueExport::lastErrorChanged);
    connect(&contacts, &ColleagueContacts::countChanged, this, &ColleagueExport::countChanged);
}

namespace {

// What the directory offers now; nothing to export while there is no directory.
struct Request {
    QList<Directory::Entry> users;
    std::optional<QString> selfId;
    ColleagueContacts::AvatarLoader loadAvatar;
};
Request request(const ColleagueDirectory* directory)
{
    if (!directory)
        return {};
    return {directory->colleagues(), directory->selfId(), directory->avatarLoader()};
}

} // namespace

void ColleagueExport::setEnabled(bool on)
{
    // The task runs on by itself; its outcome shows in the properties above.
    Request r = request(m_directory);
    m_contacts.setEnabled(on, std::move(r.users), std::move(r.selfId), std::move(r.loadAvatar));
}

void ColleagueExport::sync()
{
    Request r = request(m_directory);
    m_contacts.sync(std::move(r.users), std::move(r.selfId), std::move(r.loadAvatar));
}

ColleagueExport* ColleagueExport::create(QQmlEngine*, QJSEngine* js)
{
    return Services::hand(Services::objects().colleagueContacts, js, "ColleagueContacts");
}

} // namespace kq::ui
