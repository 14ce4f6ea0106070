/*
 * Implements a Call whose audio paths are plain buffers behind one mutex. pushMicFrame keeps a
 * copy of each frame for pushedFrames and pushedSamples to read back. pullSpeakerFrame fills the
 * caller's buffer from queued samples first, then from a sine tone whose phase carries across
 * pulls. Setters and readers take the same lock, so test and audio threads can call in any mix.
 */
#include "fakes/FrameCall.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kq::fakes {

void FrameCall::queueSpeaker(const std::vector<std::int16_t>& samples)
{
    std::lock_guard g(m_mutex);
    m_queued.insert(m_queued.end(), samples.begin(), samples.end());
}

void FrameCall::setTone(double frequency, double amplitude)
{
    std::lock_guard g(m_mutex);
    m_frequency = frequency;
    m_amplitude = amplitude;
}

void FrameCall::setPullSize(std::size_t samples)
{
    std::lock_guard g(m_mutex);
    m_pullSize = samples;
}

std::vector<std::vector<std::int16_t>> FrameCall::pushedFrames() const
{
    std::lock_guard g(m_mutex);
    return m_frames;
}

std::vector<std::int16_t> FrameCall::pushedSamples(std::size_t from) const
{
    std::lock_guard g(m_mutex);
    std::vector<std::int16_t> all;
    // A start frame past the end gives an empty vector.
    for (std::size_t i = from; i < m_frames.size(); ++i)
        all.insert(all.end(), m_frames[i].begin(), m_frames[i].end());
    return all;
}

void FrameCall::pushMicFrame(std::span<const std::int16_t> frame)
{
    std::lock_guard g(m_mutex);
    m_frames.emplace_back(frame.begin(), frame.end());
    ++m_pushed;
}

std::size_t FrameCall::pullSpeakerFrame(std::span<std::int16_t> out)
{
    std::lock_guard g(m_mutex);
    ++m_pulls;
    // Capped by both the pull size and the buffer; with pull size 0 nothing is written and 0 is
    // returned, but the pull still counts.
    const std::size_t n = std::min(m_pullSize, out.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!m_queued.empty()) {
            out[i] = m_queued.front();
            m_queued.pop_front();
            continue;
        }
        // With the default amplitude 0 this is silence. Only tone samples advance the phase, by
        // 2π·frequency/kSampleRate each; it is wrapped back once past 2π so it stays small.
        out[i] = std::int16_t(std::lround(m_amplitude * std::sin(m_phase)));
        m_phase += 2 * std::numbers::pi * m_frequency / core::kSampleRate;
        if (m_phase > 2 * std::numbers::pi)
            m_phase -= 2 * std::numbers::pi;
    }
    return n;
}

} // namespace kq::fakes
