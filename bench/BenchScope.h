#pragma once

// The session a benchmark's features run in: one signed-in user, a generation that never moves.
#include "session/SessionScope.h"

namespace kq::bench {

class BenchScope final : public SessionScope {
public:
    explicit BenchScope(API* api) : m_api(api) {}
    API* api() const override { return m_api; }
    quint64 generation() const override { return 1; }
    std::optional<Me> me() const override { return std::nullopt; }
    void signedOutByServer() override {}

private:
    API* m_api;
};

} // namespace kq::bench
