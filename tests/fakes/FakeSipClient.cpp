/*
 * Implements a SipClient that writes each operation into its shared FakeClientRecord and asks its
 * FakeCore for scripted failures and call behaviour. The record outlives the client; the
 * destructor only flags it not alive.
 */
#include "fakes/FakeSipClient.h"

#include "fakes/FakeCore.h"

#include <utility>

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
    // Logged before the failure check, so a failed start still shows in operations, and running
    // stays as it was.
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
    // exchange uses up endWhilePlacing, so only this call ends early. drain waits until the
    // delegate has received the state before the call is returned.
    if (const auto end = std::exchange(m_core.endWhilePlacing, std::nullopt)) {
        m_core.sendCallState(*m_record, call->callId(), *end);
        m_core.drain();
    }
    return call;
}

} // namespace kq::fakes
