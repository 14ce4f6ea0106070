#pragma once

#include "platform/LoadedModule.h"

namespace kq::audioModule {

// The call-audio module, libkq_audio.so: the sound server's client, echo cancellation and the
// desktop's event sounds. Their libraries are loaded with it, when the first call, ring or
// output question needs them, not at start.
inline constexpr char fileName[] = "libkq_audio.so";

// An exported function of the module (see CallAudioModule.cpp); null when it did not load.
loadedModule::Function resolve(const char* symbol);

// Plays the incoming-call ring once (RingSound); nothing when the module did not load.
void playRing();

} // namespace kq::audioModule
