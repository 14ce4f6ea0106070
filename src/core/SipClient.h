#pragma once

#include "core/Call.h"
#include "core/ClientDelegate.h"
#include "core/SipAccount.h"

#include <functional>
#include <memory>

namespace kq::core {

// A SIP user agent for one account. Operations are called on the main thread.
class SipClient {
public:
    virtual ~SipClient() = default;
    virtual void start() = 0; // throws CoreError
    // No event after it returns; it does not wait for the unregistration and the end of the
    // calls, which go on behind it (finishStoppedClients() waits for them at exit).
    virtual void stop() = 0;
    virtual void reregister() = 0; // cannot fail
    // A new outgoing call, returned at once without waiting for the SIP engine (see
    // Call::callId); throws CoreError for what is wrong at once (not started, a target that is
    // no number, two calls already), and ends the call with an event when placing it fails.
    virtual std::shared_ptr<Call> call(const QString& to) = 0;
};

// Creates a client; throws CoreError (invalidSettings) for an unusable account.
using SipClientFactory = std::function<std::unique_ptr<SipClient>(
    const SipAccount& account, std::shared_ptr<ClientDelegate> delegate)>;

} // namespace kq::core
