#pragma once

#include <QCoro/QCoroTask>

namespace kq {

// One feature of the signed-in session (queues, directory, history, voicemail ...) as the
// session drives it: loaded once the session is set up, emptied when it resets.
class SessionFeature {
public:
    virtual ~SessionFeature();

    // Runs after the live feed started, the features side by side (started in the order added).
    // Reports its own failures; a load that finds the sign-in gone calls
    // SessionScope::signedOutByServer().
    virtual QCoro::Task<> load() = 0;
    // Forgets everything of the signed-in user. Synchronous; called by Session::reset().
    virtual void reset() = 0;
};

} // namespace kq
