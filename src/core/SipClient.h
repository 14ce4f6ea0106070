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
    virtual void start() = 0;      // throws CoreError
    virtual void stop() = 0;       // no registration event after it returns
    virtual void reregister() = 0; // cannot fail
    // A new outgoing call, returned at once with its Call-ID set; throws CoreError.
    virtual std::shared_ptr<Call> call(const QString& to) = 0;
};

// Creates a client; throws CoreError (invalidSettings) for an unusable account.
using SipClientFactory = std::function<std::unique_ptr<SipClient>(
    const SipAccount& account, std::shared_ptr<ClientDelegate> delegate)>;

} // namespace kq::core
