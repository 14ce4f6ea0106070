#pragma once

#include <QCoro/QCoroTask>

namespace kq {

// One per-feature part of the session (queues, directory, history, voicemail ...) as the
// session drives it: loaded once the session is set up, emptied when it resets.
class SessionPart {
public:
    virtual ~SessionPart();

    // Runs after the live feed started, the parts side by side (started in the order added).
    // Reports its own failures; a load that finds the sign-in gone calls
    // SessionScope::signedOutByServer().
    virtual QCoro::Task<> load() = 0;
    // Forgets everything of the signed-in user. Synchronous; called by Session::reset().
    virtual void reset() = 0;
};

} // namespace kq
