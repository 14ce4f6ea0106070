// The call-audio module: the sound server's engine with echo cancellation, the ring and the
// output question, made for the app's loader (platform/AudioModule.h) and CallAudio. The app
// does not link their libraries; it loads this module when a call, a ring or the call
// statistics first need them.
#include "platform/PulseOutput.h"
#include "platform/RingSound.h"
#include "telephony/PulseAudioEngine.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kq::AudioEngine* kq_create_audio_engine()
{
    return new kq::PulseAudioEngine(kq::PulseAudioEngine::Options{});
}

extern "C" Q_DECL_EXPORT void kq_play_ring()
{
    // One ring for the process, as the app has one incoming-call ringer.
    static kq::RingSound sound;
    sound.play();
}

// 1 for the computer's own output, 0 for another, -1 when it cannot be told.
extern "C" Q_DECL_EXPORT int kq_output_is_built_in()
{
    const std::optional<bool> builtIn = kq::pulseOutputIsBuiltIn();
    return builtIn ? int(*builtIn) : -1;
}
