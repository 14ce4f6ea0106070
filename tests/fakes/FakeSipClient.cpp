#include "fakes/FakeSipClient.h"

#include "fakes/FakeCore.h"

namespace kq::fakes {

FakeSipClient::FakeSipClient(FakeCore& core, std::shared_ptr<FakeClientRecord> record)
    : m_core(core), m_record(std::move(record))
{}

FakeSipClient::~FakeSipClient()
{
    m_record->alive = false;
}

void FakeSipClient::start()
{
    m_record->operations.append("start");
    if (m_core.failStart)
        throw *m_core.failStart;
    m_record->running = true;
}

void FakeSipClient::stop()
{
    m_record->operations.append("stop");
    m_record->running = false;
}

void FakeSipClient::reregister()
{
    m_record->operations.append("reregister");
}

std::shared_ptr<core::Call> FakeSipClient::call(const QString& to)
{
    m_record->operations.append("call:" + to);
    if (m_core.failCall)
        throw *m_core.failCall;
    auto call = m_core.newCall(to);
    if (m_core.placeLater)
        call->unplace();
    m_record->calls.push_back(call);
    return call;
}

} // namespace kq::fakes
