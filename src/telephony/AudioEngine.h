#pragma once

#include "telephony/AudioBuffer.h"
#include "telephony/AudioError.h"
#include "telephony/AudioFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kq {

// The audio platform as CallAudio sees it: an input whose bus 0 can be tapped, one source that
// the output pulls from, and a notification when the devices change. Operations are called on
// CallAudio's queue; the tap, render and configuration callbacks arrive on the engine's own
// threads. Once removeTap(), detachSource(), stop() or removeConfigurationObserver() has
// returned, the callback concerned is not running and will not run again.
class AudioEngine {
public:
    // One buffer of the input format, on the engine's capture thread.
    using TapBlock = std::function<void(const AudioBuffer& buffer)>;
    // Asks for frameCount frames into buffers (one span per channel of the source's format,
    // each of at least frameCount samples). Returns a status, 0 for success.
    using RenderBlock =
        std::function<int(std::uint32_t frameCount, std::span<const std::span<float>> buffers)>;
    using ConfigurationHandler = std::function<void()>;

    virtual ~AudioEngine() = default;

    // Echo cancellation, noise suppression and gain control on the input; throws AudioError.
    virtual void setVoiceProcessingEnabled(bool enabled) = 0;
    // The format the input delivers on bus 0; sampleRate 0 when there is no input.
    virtual AudioFormat inputFormat() const = 0;
    virtual void installTap(std::uint32_t bufferSize, const AudioFormat& format,
                            TapBlock block) = 0;
    virtual void removeTap() = 0;
    // Attaches the source and connects it to the output, which converts from `format`.
    virtual void attachSource(const AudioFormat& format, RenderBlock block) = 0;
    virtual void detachSource() = 0;
    // One call of the handler per device or default change, on the engine's thread.
    virtual int addConfigurationObserver(ConfigurationHandler handler) = 0;
    virtual void removeConfigurationObserver(int token) = 0;
    virtual void prepare() = 0;
    virtual void start() = 0; // throws AudioError
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

using AudioEngineFactory = std::function<std::unique_ptr<AudioEngine>()>;

} // namespace kq
