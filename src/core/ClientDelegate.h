#pragma once

#include "core/CallState.h"
#include "core/RegistrationState.h"

#include <QString>

#include <memory>

namespace kq::core {

class Call;

// Receives the core's events, in order, on the core's own thread. Must not wait for the app.
class ClientDelegate {
public:
    virtual ~ClientDelegate() = default;
    virtual void registrationChanged(const RegistrationState& state) = 0;
    // Always before any state event of that call.
    virtual void incomingCall(std::shared_ptr<Call> call) = 0;
    virtual void callStateChanged(const QString& callId, const CallState& state) = 0;
    // A call operation (answer, hold, transfer, key tone) that returned at once failed later
    // on the core's thread; `message` is for the user.
    virtual void callOperationFailed(const QString& callId, const QString& message)
    {
        (void)callId;
        (void)message;
    }
};

} // namespace kq::core
