#include "app/StartCoreLogging.h"

#include "app/SipModule.h"
#include "data/Log.h"

namespace kq {

QString coreLogFilter()
{
    return qEnvironmentVariableIsSet(coreLogFilterVariable)
               ? qEnvironmentVariable(coreLogFilterVariable)
               : QString::fromLatin1(defaultCoreLogFilter);
}

void startCoreLogging()
{
    // The core's lines (and its SIP library's) go to the same journal and stderr line.
    sipModule::setLogging(coreLogFilter(), [](core::CoreLogLevel level, const QString& target,
                                              const QString& message) {
        log(QStringLiteral("core"), target + QLatin1String(": ") + message,
            level <= core::CoreLogLevel::Warn ? LogLevel::Error : LogLevel::Info);
    });
}

} // namespace kq
