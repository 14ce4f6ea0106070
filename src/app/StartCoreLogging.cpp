#include "app/StartCoreLogging.h"

#include "core/CoreLogging.h"
#include "data/Log.h"

namespace kq {

void startCoreLogging()
{
    const QString filter = qEnvironmentVariableIsSet(coreLogFilterVariable)
                               ? qEnvironmentVariable(coreLogFilterVariable)
                               : QString::fromLatin1(defaultCoreLogFilter);
    core::initLogging(filter);
    // The core's lines (and its SIP library's) go to the same journal and stderr line.
    core::setLogSink([](core::CoreLogLevel level, const QString& target, const QString& message) {
        log(QStringLiteral("core"), target + QLatin1String(": ") + message,
            level <= core::CoreLogLevel::Warn ? LogLevel::Error : LogLevel::Info);
    });
}

} // namespace kq
