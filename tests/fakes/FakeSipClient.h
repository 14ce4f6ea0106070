#pragma once

#include "core/SipClient.h"
#include "fakes/FakeCall.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kq::fakes {

class FakeCore;

// What a test sees of one client the fake core made; outlives the client itself, so a test can
// still send events "from" a client the app has already dropped.
struct FakeClientRecord {
    core::SipAccount account;
    std::shared_ptr<core::ClientDelegate> delegate;
    QStringList operations; // "start", "stop", "reregister", "call:1002"
    std::vector<std::shared_ptr<FakeCall>> calls;
    bool running = false;
    bool alive = true; // false once the app destroyed the client
};

// A SipClient whose operations are recorded and may be scripted to fail through its FakeCore.
class FakeSipClient : public core::SipClient {
public:
    FakeSipClient(FakeCore& core, std::shared_ptr<FakeClientRecord> record);
    ~FakeSipClient() override;

    void start() override;
    void stop() override;
    void reregister() override;
    std::shared_ptr<core::Call> call(const QString& to) override;

private:
    FakeCore& m_core;
    std::shared_ptr<FakeClientRecord> m_record;
};

} // namespace kq::fakes
