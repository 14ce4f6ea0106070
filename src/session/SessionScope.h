#pragma once

#include "data/Me.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kq {

class API;

// What each feature of the session (history, directory, voicemail, queues, profile, calls)
// needs of the session that owns it. `Session` implements it; tests give a small fake.
class SessionScope {
public:
    virtual ~SessionScope();

    // The client of the chosen server; null while there is none.
    virtual API* api() const = 0;
    // Moves on with every sign-out, reset and change of server. A feature notes it before a
    // request and drops the answer when it has moved on by the time the answer arrives, so
    // nothing of a previous user is shown or cached again.
    virtual quint64 generation() const = 0;
    // The signed-in user, once read.
    virtual std::optional<Me> me() const = 0;
    // A feature tells the session that the server no longer knows the sign-in (a signed-out
    // failure while loading): the session resets.
    virtual void signedOutByServer() = 0;

    bool isCurrent(quint64 requestGeneration) const { return requestGeneration == generation(); }
};

} // namespace kq
