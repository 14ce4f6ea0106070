#pragma once

#include "telephony/ColleagueContacts.h"

#include <QList>
#include <QString>

#include <optional>

namespace kq {

// What the colleague export takes from whoever holds the company directory (the session): the
// users to export, the signed-in user (never exported) and how to fetch a picture.
class ColleagueDirectory {
public:
    virtual ~ColleagueDirectory() = default;
    virtual QList<Directory::Entry> colleagues() const = 0;
    virtual std::optional<QString> selfId() const = 0;
    virtual ColleagueContacts::AvatarLoader avatarLoader() const = 0;
};

} // namespace kq
