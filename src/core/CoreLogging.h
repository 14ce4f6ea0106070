#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kq::core {

// Hands the core its log filter, e.g. "warn,palvox_core=info": a default level, then
// "target=level" pairs. Targets: "palvox_core" (the core's own lines) and "libre" (the SIP
// library's). Levels: off, error, warn, info, debug, trace. Called once at start-up, before
// any SipClient exists; later calls replace the filter.
void initLogging(const QString& filter);

// The filter the core was given, if initLogging ran.
std::optional<QString> loggingFilter();

enum class CoreLogLevel { Error = 1, Warn, Info, Debug, Trace };

// Where the core's lines go; the app points it at its own log. Until then they go to Qt's
// message handler. Called from the core's threads.
using CoreLogSink =
    std::function<void(CoreLogLevel level, const QString& target, const QString& message)>;
void setLogSink(CoreLogSink sink);

// Whether `target` logs at `level` under the current filter (without a filter: warn and up).
bool coreLogEnabled(const QString& target, CoreLogLevel level);
// One line of the core, when the filter lets it through.
void coreLog(CoreLogLevel level, const QString& message);

// Routes libre's debug output through the sink; done once by the core itself.
void installLibreLogging();

} // namespace kq::core
