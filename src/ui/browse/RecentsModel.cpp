#include "RecentsModel.h"

#include "RecentRowText.h"
#include "session/Avatars.h"
#include "session/CallHistoryModel.h"
#include "session/DirectoryStore.h"
#include "telephony/PhoneContacts.h"

namespace kq {

namespace {

std::optional<QString> optionalText(const QVariant& value)
{
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Holds `next` instead of what `held` pointed at, no longer hearing from that; false when it is
// the same object.
template <class T> bool rebind(QObject* listener, QPointer<T>& held, T* next)
{
    if (held == next)
        return false;
    if (held)
        QObject::disconnect(held, nullptr, listener, nullptr);
    held = next;
    return true;
}

} // namespace

RecentsModel::RecentsModel(QObject* parent) : QIdentityProxyModel(parent) {}

void RecentsModel::setDirectory(DirectoryStore* directory)
{
    if (!rebind(this, m_directory, directory))
        return;
    if (directory)
        connect(directory, &DirectoryStore::directoryChanged, this, &RecentsModel::namesChanged);
    namesChanged();
    emit directoryChanged();
}

void RecentsModel::setContacts(PhoneContacts* contacts)
{
    if (!rebind(this, m_contacts, contacts))
        return;
    if (contacts)
        connect(contacts, &PhoneContacts::peopleChanged, this, &RecentsModel::namesChanged);
    namesChanged();
    emit contactsChanged();
}

void RecentsModel::setAvatars(Avatars* avatars)
{
    if (!rebind(this, m_avatars, avatars))
        return;
    if (avatars)
        connect(avatars, &Avatars::imageStored, this, [this] {
            if (rowCount() > 0)
                emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {PictureRole});
        });
    namesChanged();
    emit avatarsChanged();
}

void RecentsModel::namesChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0),
                         {TitleRole, SubtitleRole, PictureRole});
}

CallHistoryItem RecentsModel::item(const QModelIndex& at) const
{
    const auto value = [&at](int role) { return at.data(role); };
    CallHistoryItem item;
    item.id = value(CallHistoryModel::IdRole).toString();
    item.remote = value(CallHistoryModel::RemoteRole).toString();
    item.name = optionalText(value(CallHistoryModel::NameRole));
    item.incoming = value(CallHistoryModel::IncomingRole).toBool();
    item.date = value(CallHistoryModel::DateRole).toDateTime();
    if (const QVariant duration = value(CallHistoryModel::DurationRole); duration.isValid())
        item.duration = duration.toDouble();
    item.answered = value(CallHistoryModel::AnsweredRole).toBool();
    item.voicemail = value(CallHistoryModel::VoicemailRole).toBool();
    item.failure = optionalText(value(CallHistoryModel::FailureRole));
    item.inProgress = value(CallHistoryModel::InProgressRole).toBool();
    item.answeredElsewhere = value(CallHistoryModel::AnsweredElsewhereRole).toBool();
    return item;
}

QVariant RecentsModel::data(const QModelIndex& index, int role) const
{
    if (role < TitleRole || role > PictureRole)
        return QIdentityProxyModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CallHistoryItem call = item(index);
    const auto title = [&] {
        std::optional<QString> colleague;
        if (m_directory)
            if (const auto entry = m_directory->colleague(call.remote))
                colleague = entry->name;
        std::optional<QString> contact;
        if (m_contacts)
            if (const auto person = m_contacts->person(call.remote))
                contact = person->name;
        return RecentRowText::displayName(call, colleague, contact);
    };
    switch (role) {
    case TitleRole:
        return title();
    case SubtitleRole:
        return RecentRowText::subtitle(call, title());
    case MissedRole:
        return RecentRowText::missed(call);
    case HasDateRole:
        return call.date.isValid() && call.date != CallHistoryItems::earliest();
    case PictureRole:
        return picture(call);
    default:
        return {};
    }
}

QVariant RecentsModel::picture(const CallHistoryItem& call) const
{
    std::optional<AvatarRef> remote;
    if (m_directory)
        if (const auto entry = m_directory->colleague(call.remote))
            remote = entry->avatar;
    // The colleague's picture on the server wins over the contact's photo, also while it is
    // being fetched.
    if (remote) {
        if (!m_avatars)
            return {};
        if (const auto bytes = m_avatars->picture(*remote))
            return *bytes;
        return {};
    }
    if (m_contacts)
        if (const auto person = m_contacts->person(call.remote); person && person->thumbnail)
            return *person->thumbnail;
    return {};
}

QHash<int, QByteArray> RecentsModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(TitleRole, "title");
    names.insert(SubtitleRole, "subtitle");
    names.insert(MissedRole, "missed");
    names.insert(HasDateRole, "hasDate");
    names.insert(PictureRole, "picture");
    return names;
}

} // namespace kq
