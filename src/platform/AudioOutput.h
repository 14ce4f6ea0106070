#pragma once

namespace kq {

// Whether the default audio output is the computer's own speaker or headphone jack (where the
// microphone hears it), as opposed to a USB or Bluetooth headset. False when it cannot be told.
// Blocks for at most about two seconds; any thread.
bool isBuiltInOutput();

} // namespace kq
