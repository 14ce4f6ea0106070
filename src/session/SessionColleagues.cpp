#include "session/SessionColleagues.h"

#include "session/Avatars.h"
#include "session/DirectoryStore.h"
#include "session/Session.h"

#include <QPointer>

namespace kq {

namespace {

// A free coroutine: its arguments live in its own frame, not in a lambda that may be gone.
QCoro::Task<std::optional<QByteArray>> picture(QPointer<Avatars> avatars, AvatarRef ref)
{
    if (!avatars)
        co_return std::nullopt;
    co_return co_await avatars->avatarImage(std::move(ref));
}

} // namespace

QList<Directory::Entry> SessionColleagues::colleagues() const
{
    const std::optional<Directory>& directory = m_session.directory().directory();
    return directory ? directory->users : QList<Directory::Entry>{};
}

std::optional<QString> SessionColleagues::selfId() const
{
    if (const std::optional<Me> me = m_session.me())
        return me->id;
    return std::nullopt;
}

ColleagueContacts::AvatarLoader SessionColleagues::avatarLoader() const
{
    QPointer<Avatars> avatars(&m_session.avatars());
    return [avatars](AvatarRef ref) { return picture(avatars, std::move(ref)); };
}

} // namespace kq
