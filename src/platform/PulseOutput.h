#pragma once

#include <optional>

namespace kq {

// Asks the sound server whether its default sink is the computer's own speaker or headphone
// jack; none when it cannot be told (no server, no default sink). Blocks for at most about two
// seconds. Lives in the call-audio module: the app asks through outputIsBuiltIn().
std::optional<bool> pulseOutputIsBuiltIn();

} // namespace kq
