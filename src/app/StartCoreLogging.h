#pragma once

namespace kq {

// Hands the SIP core its log filter: $PALVOX_CORE_LOG if set (even when empty), else
// "warn,palvox_core=info", and sends the core's lines to the app's log. Called once at start-up,
// before Phone exists.
void startCoreLogging();

inline constexpr char coreLogFilterVariable[] = "PALVOX_CORE_LOG";
inline constexpr char defaultCoreLogFilter[] = "warn,palvox_core=info";

} // namespace kq
