#pragma once

#include "platform/LoadedModule.h"

namespace kq::audioModule {

// The call-audio module, libkq_audio.so: the sound server's client, echo cancellation and the
// desktop's event sounds. Their libraries are loaded with it, when the first call, ring or
// output question needs them, not at start.
inline constexpr char fileName[] = "libkq_audio.so";

// An exported function of the module (see CallAudioModule.cpp); null when it did not load.
loadedModule::Function resolve(const char* symbol);

// Plays the incoming-call ring once (RingSound); nothing when the module did not load. Returns
// at once: the ring plays on a pooled thread, so that loading the module (on a run's first
// ring), reaching the sound server and starting the sound never hold up the caller (the UI
// thread).
void playRing();

} // namespace kq::audioModule
