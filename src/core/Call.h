#pragma once

#include "core/CallStatistics.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kq::core {

inline constexpr int kSampleRate = 8000;
inline constexpr int kFrameSamples = 160; // 20 ms at 8 kHz

// One call of a SipClient. Control operations are called on the main thread and may throw
// CoreError; the frame operations run on audio threads, never block and stay safe to call
// after the call ended.
class Call {
public:
    virtual ~Call() = default;

    virtual void answer() = 0;
    virtual void hangUp() = 0; // cannot fail
    virtual void setHold(bool hold) = 0;
    virtual void transfer(const QString& to) = 0;
    virtual void sendDtmf(QChar digit) = 0;

    // The SIP Call-ID; stable once known and equal to the id in the call's state events. An
    // outgoing call is returned before the SIP engine placed it: its id is empty until then,
    // which is before its first event (a call that could not be placed ends with an id of the
    // core's own, as nothing was sent). Any thread.
    virtual QString callId() const = 0;
    // The far party's number or SIP user part, never a whole URI.
    virtual QString remote() const = 0;
    // Absent when the far end sent no display name; empty when it sent an empty one.
    virtual std::optional<QString> remoteDisplayName() const = 0;
    virtual CallStatistics statistics() const = 0;
    // At least {packets received, packets sent}.
    virtual std::vector<std::uint64_t> counters() const = 0;

    // kFrameSamples signed 16-bit samples, 8 kHz mono.
    virtual void pushMicFrame(std::span<const std::int16_t> frame) = 0;
    // Writes up to min(out.size(), kFrameSamples) samples and returns how many: always at
    // least one for a non-empty `out` (silence on underrun).
    virtual std::size_t pullSpeakerFrame(std::span<std::int16_t> out) = 0;
};

} // namespace kq::core
