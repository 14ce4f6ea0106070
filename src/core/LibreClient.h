#pragma once

#include "core/LibreSettings.h"
#include "core/LoopDiagnostics.h"
#include "core/SipClient.h"

#include <memory>
#include <optional>

namespace kq::core {

class UserAgent;

// The SipClient on libre: a thin main-thread face over the account's UserAgent, which runs on
// its SIP stack's thread. Besides SipClient: the settings it is made with, a network change to
// act on, and what its loop holds.
class LibreClient : public SipClient {
public:
    // Throws CoreError (invalidSettings) for an account it cannot use.
    LibreClient(const SipAccount& account, std::shared_ptr<ClientDelegate> delegate,
                LibreSettings settings = {});
    ~LibreClient() override;

    void start() override;
    void stop() override;
    void reregister() override;
    std::shared_ptr<Call> call(const QString& to) override;
    // The network changed under us, or we woke up: every SIP connection is dropped and the
    // registration starts over at once on a new one. Any thread; bursts are folded together.
    void networkChanged();

    // What the loop holds; none once the loop is gone (or it did not answer within 5 s).
    std::optional<LoopDiagnostics> diagnostics();

private:
    std::shared_ptr<UserAgent> m_agent;
};

} // namespace kq::core
