// The call-audio module: the sound server's engine with echo cancellation, the ring and the
// output question, made for the app's loader (platform/AudioModule.h) and CallAudio. The app
// does not link their libraries; it loads this module when a call, a ring or the call
// statistics first need them.
#include "platform/AudioModule.h"
#include "platform/PulseOutput.h"
#include "platform/RingSound.h"
#include "telephony/PulseAudioEngine.h"

#include <QtGlobal>

namespace {

kq::AudioEngine* createEngine()
{
    return new kq::PulseAudioEngine(kq::PulseAudioEngine::Options{});
}

void playRing()
{
    // One ring for the process, as the app has one incoming-call ringer.
    static kq::RingSound sound;
    sound.play();
}

int outputIsBuiltIn()
{
    const std::optional<bool> builtIn = kq::pulseOutputIsBuiltIn();
    return builtIn ? int(*builtIn) : -1;
}

} // namespace

extern "C" Q_DECL_EXPORT const kq::audioModule::Entries kq_module{
    kq::loadedModule::header<kq::audioModule::Entries>(kq::audioModule::kind),
    createEngine,
    playRing,
    outputIsBuiltIn,
};
