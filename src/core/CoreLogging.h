#pragma once

#include <QString>

#include <optional>

namespace kq::core {

// Hands the core its log filter, e.g. "warn,palvox_core=info". Called once at start-up,
// before any SipClient exists.
void initLogging(const QString& filter);

// The filter the core was given, if initLogging ran.
std::optional<QString> loggingFilter();

} // namespace kq::core
