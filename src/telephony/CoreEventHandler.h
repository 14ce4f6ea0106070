#pragma once

#include "core/Call.h"
#include "core/CallState.h"
#include "core/RegistrationState.h"

#include <QString>

#include <memory>

namespace kq {

class CoreEvents;

// What the SIP core's events do once CoreEvents has brought them to the main thread. Phone
// implements it privately and hands it only to its bridge: nothing else delivers core events.
class CoreEventHandler {
public:
    // Whether events from this bridge still belong to the running client.
    virtual bool servesBridge(const CoreEvents* events) const = 0;
    virtual void handleRegistrationState(const core::RegistrationState& state) = 0;
    virtual void handleIncomingCall(std::shared_ptr<core::Call> call) = 0;
    virtual void handleCallState(const QString& callId, const core::CallState& state) = 0;
    virtual void handleCallOperationFailure(const QString& callId, const QString& message) = 0;

protected:
    ~CoreEventHandler() = default;
};

} // namespace kq
