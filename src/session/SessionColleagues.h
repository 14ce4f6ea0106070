#pragma once

#include "telephony/ColleagueDirectory.h"

namespace kq {

class Session;

// The colleague export's view of the session: the directory's users, the signed-in user to
// leave out, and pictures through the session's avatars. Read at the moment an export starts.
class SessionColleagues final : public ColleagueDirectory {
public:
    explicit SessionColleagues(Session& session) : m_session(session) {}

    QList<Directory::Entry> colleagues() const override;
    std::optional<QString> selfId() const override;
    ColleagueContacts::AvatarLoader avatarLoader() const override;

private:
    Session& m_session;
};

} // namespace kq
