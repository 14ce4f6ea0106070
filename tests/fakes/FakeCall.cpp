/*
 * Implements FakeCall, a core::Call whose controls only record themselves and fail when a test
 * scripts them to. Members that touch its mutable state take m_lock, so a test thread and the code
 * under test can share one call. answer, setHold, transfer and sendDtmf go through perform, which
 * appends a record such as "setHold:true". It then throws a scripted error found first under the
 * operation name, then under the exact record. hangUp records without any failure check.
 * Microphone frames are only counted, and speaker frames are silence.
 */
#include "fakes/FakeCall.h"

#include <algorithm>

namespace kq::fakes {

FakeCall::FakeCall(QString callId, QString remote, std::optional<QString> displayName)
    : m_callId(std::move(callId)), m_remote(std::move(remote)),
      m_displayName(std::move(displayName))
{}

void FakeCall::fail(const QString& operation, std::optional<core::CoreError> error)
{
    // Any earlier script for the key is dropped first, so a new error replaces it and std::nullopt
    // just clears it.
    std::lock_guard guard(m_lock);
    m_failures.erase(operation);
    if (error)
        m_failures.emplace(operation, *error);
}

QStringList FakeCall::operations() const
{
    std::lock_guard guard(m_lock);
    return m_operations;
}

int FakeCall::count(const QString& operation) const
{
    std::lock_guard guard(m_lock);
    // count("setHold") matches both "setHold:true" and "setHold:false"; requiring the colon keeps
    // a longer name such as "setHoldX" from matching.
    return int(std::count_if(m_operations.begin(), m_operations.end(), [&](const QString& op) {
        return op == operation || op.startsWith(operation + ':');
    }));
}

void FakeCall::setStatistics(const core::CallStatistics& statistics)
{
    std::lock_guard guard(m_lock);
    m_statistics = statistics;
}

void FakeCall::setCounters(std::vector<std::uint64_t> counters)
{
    std::lock_guard guard(m_lock);
    m_counters = std::move(counters);
}

int FakeCall::micFrames() const
{
    std::lock_guard guard(m_lock);
    return m_micFrames;
}

int FakeCall::audibleMicFrames() const
{
    std::lock_guard guard(m_lock);
    return m_audibleMicFrames;
}

void FakeCall::perform(const QString& operation, const QString& record)
{
    std::lock_guard guard(m_lock);
    // The record is kept even when the call then throws, so tests also see failed attempts.
    m_operations.append(record);
    if (auto it = m_failures.find(operation); it != m_failures.end())
        throw it->second;
    if (auto it = m_failures.find(record); it != m_failures.end())
        throw it->second;
}

void FakeCall::answer()
{
    perform("answer", "answer");
}

void FakeCall::hangUp()
{
    std::lock_guard guard(m_lock);
    m_operations.append("hangUp");
}

void FakeCall::setHold(bool hold)
{
    perform("setHold", hold ? "setHold:true" : "setHold:false");
}

void FakeCall::transfer(const QString& to)
{
    perform("transfer", "transfer:" + to);
}

void FakeCall::sendDtmf(QChar digit)
{
    perform("sendDtmf", QStringLiteral("dtmf:") + digit);
}

core::CallStatistics FakeCall::statistics() const
{
    std::lock_guard guard(m_lock);
    // Counted even on a const read, which is why m_statisticsReads is mutable.
    ++m_statisticsReads;
    return m_statistics;
}

int FakeCall::statisticsReads() const
{
    std::lock_guard guard(m_lock);
    return m_statisticsReads;
}

std::vector<std::uint64_t> FakeCall::counters() const
{
    std::lock_guard guard(m_lock);
    return m_counters;
}

void FakeCall::pushMicFrame(std::span<const std::int16_t> frame)
{
    // A frame is audible when any sample is non-zero; it is decided before taking the lock.
    const bool audible = std::any_of(frame.begin(), frame.end(), [](std::int16_t s) { return s; });
    std::lock_guard guard(m_lock);
    ++m_micFrames;
    if (audible)
        ++m_audibleMicFrames;
}

std::size_t FakeCall::pullSpeakerFrame(std::span<std::int16_t> out)
{
    // Fills at most one frame of zeros and returns that count, but never less than 1.
    const std::size_t n = std::min<std::size_t>(out.size(), core::kFrameSamples);
    std::fill_n(out.begin(), n, std::int16_t(0));
    return std::max<std::size_t>(n, 1);
}

QString FakeCall::callId() const
{
    std::lock_guard lock(m_lock);
    // Empty between unplace() and place().
    return m_placed ? m_callId : QString();
}

void FakeCall::unplace()
{
    std::lock_guard lock(m_lock);
    m_placed = false;
}

void FakeCall::place()
{
    std::lock_guard lock(m_lock);
    m_placed = true;
}

} // namespace kq::fakes
