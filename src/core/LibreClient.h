#pragma once

#include "core/SipClient.h"

#include <memory>

namespace kq::core {

class UserAgent;

// The SipClient on libre: a thin main-thread face over the account's UserAgent.
class LibreClient : public SipClient {
public:
    LibreClient(const SipAccount& account, std::shared_ptr<ClientDelegate> delegate);
    ~LibreClient() override;

    void start() override;
    void stop() override;
    void reregister() override;
    std::shared_ptr<Call> call(const QString& to) override;
    // See UserAgent::networkChanged(); any thread.
    void networkChanged();

private:
    std::shared_ptr<UserAgent> m_agent;
};

} // namespace kq::core
