#pragma once

#include "core/Call.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace kq::fakes {

// A core Call that only carries frames: it keeps the microphone frames pushed to it and
// answers speaker pulls from queued samples, then from a tone (silence by default). Safe to
// use from audio threads; control operations do nothing.
class FrameCall final : public core::Call {
public:
    explicit FrameCall(QString id = QStringLiteral("frame-call")) : m_id(std::move(id)) {}

    // Speaker side: samples queued here come first, then the tone.
    void queueSpeaker(const std::vector<std::int16_t>& samples);
    void setTone(double frequency, double amplitude);
    // Samples returned per pull (at most the caller's buffer); 0 makes a faulty core.
    void setPullSize(std::size_t samples);
    std::int64_t pulls() const { return m_pulls.load(); }

    // Microphone side.
    std::vector<std::vector<std::int16_t>> pushedFrames() const;
    std::int64_t pushedCount() const { return m_pushed.load(); }
    // All pushed samples, in order, from frame `from` on.
    std::vector<std::int16_t> pushedSamples(std::size_t from = 0) const;

    // core::Call
    void answer() override {}
    void hangUp() override {}
    void setHold(bool) override {}
    void transfer(const QString&) override {}
    void sendDtmf(QChar) override {}
    QString callId() const override { return m_id; }
    QString remote() const override { return QStringLiteral("100"); }
    std::optional<QString> remoteDisplayName() const override { return std::nullopt; }
    core::CallStatistics statistics() const override { return {}; }
    std::vector<std::uint64_t> counters() const override { return {0, 0}; }
    void pushMicFrame(std::span<const std::int16_t> frame) override;
    std::size_t pullSpeakerFrame(std::span<std::int16_t> out) override;

private:
    QString m_id;
    mutable std::mutex m_mutex;
    std::deque<std::int16_t> m_queued;
    double m_frequency = 0;
    double m_amplitude = 0;
    double m_phase = 0;
    std::size_t m_pullSize = core::kFrameSamples;
    std::vector<std::vector<std::int16_t>> m_frames;
    std::atomic<std::int64_t> m_pulls{0};
    std::atomic<std::int64_t> m_pushed{0};
};

} // namespace kq::fakes
