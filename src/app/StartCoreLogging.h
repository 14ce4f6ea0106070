#pragma once

#include <QString>

namespace kq {

// The SIP core's log filter: $PALVOX_CORE_LOG if set (even when empty), else
// "warn,palvox_core=info".
QString coreLogFilter();

// Hands the SIP core that filter (as its module loads, see SipModule.h) and sends the core's
// lines to the app's log. Called once at start-up, before Phone exists.
void startCoreLogging();

inline constexpr char coreLogFilterVariable[] = "PALVOX_CORE_LOG";
inline constexpr char defaultCoreLogFilter[] = "warn,palvox_core=info";

} // namespace kq
