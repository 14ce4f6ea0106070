#pragma once

#include "platform/LoadedModule.h"

namespace kq {

// The call-audio engine (telephony/AudioEngine.h), which the module makes.
class AudioEngine;

namespace audioModule {

// The call-audio module, libkq_audio.so: the sound server's client, echo cancellation and the
// desktop's event sounds. Their libraries are loaded with it, when the first call, ring or
// output question needs them, not at start.
inline constexpr char fileName[] = "libkq_audio.so";

inline constexpr char kind[] = "audio";

// The module's entry table (LoadedModule.h; made in CallAudioModule.cpp).
struct Entries {
    loadedModule::Header header;
    // A new engine on the sound server (PulseAudioEngine), the caller's to delete.
    AudioEngine* (*createEngine)();
    // Plays the incoming-call ring once.
    void (*playRing)();
    // 1 for the computer's own output, 0 for another, -1 when it cannot be told.
    int (*outputIsBuiltIn)();
};

// The module's entries, loading it on the first call; null, with a warning, when it does not
// load (it is tried again on the next call). Any thread.
const Entries* entries();

// Plays the incoming-call ring once (RingSound); nothing when the module did not load. Returns
// at once: the ring plays on a pooled thread, so that loading the module (on a run's first
// ring), reaching the sound server and starting the sound never hold up the caller (the UI
// thread).
void playRing();

} // namespace audioModule

} // namespace kq
