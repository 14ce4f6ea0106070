#include "core/CoreLogging.h"

#include "core/Libre.h"

#include <QLoggingCategory>
#include <QStringList>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace kq::core {

namespace {

Q_LOGGING_CATEGORY(coreCategory, "palvox.core")

const QString coreTarget = QStringLiteral("palvox_core");
const QString libreTarget = QStringLiteral("libre");

struct Filter {
    int defaultLevel = static_cast<int>(CoreLogLevel::Warn);
    std::map<QString, int> targets;
};

std::mutex logMutex;
std::optional<QString> currentFilter;
Filter parsed;
CoreLogSink sink;

std::optional<int> levelOf(const QString& name)
{
    static const std::map<QString, int> names{{"off", 0},     {"error", 1}, {"warn", 2},
                                              {"warning", 2}, {"info", 3},  {"debug", 4},
                                              {"trace", 5}};
    const auto it = names.find(name.trimmed().toLower());
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

Filter parse(const QString& text)
{
    Filter filter;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0) {
            if (auto level = levelOf(part))
                filter.defaultLevel = *level;
            else if (!part.trimmed().isEmpty()) // a bare target turns everything on for it
                filter.targets[part.trimmed()] = static_cast<int>(CoreLogLevel::Trace);
        } else if (auto level = levelOf(part.mid(eq + 1))) {
            filter.targets[part.left(eq).trimmed()] = *level;
        }
    }
    return filter;
}

int levelFor(const Filter& filter, const QString& target)
{
    const auto it = filter.targets.find(target);
    return it == filter.targets.end() ? filter.defaultLevel : it->second;
}

void emitLine(CoreLogLevel level, const QString& target, const QString& message)
{
    CoreLogSink out;
    {
        std::lock_guard lock(logMutex);
        if (static_cast<int>(level) > levelFor(parsed, target))
            return;
        out = sink;
    }
    if (out) {
        out(level, target, message);
        return;
    }
    if (level <= CoreLogLevel::Warn)
        qCWarning(coreCategory).noquote() << target << message;
    else
        qCInfo(coreCategory).noquote() << target << message;
}

CoreLogLevel fromLibre(int level)
{
    if (level <= DBG_ERR)
        return CoreLogLevel::Error;
    if (level == DBG_WARNING)
        return CoreLogLevel::Warn;
    if (level <= DBG_INFO)
        return CoreLogLevel::Info;
    return CoreLogLevel::Debug;
}

void onLibreLine(int level, const char* p, size_t len, void*)
{
    QString line = QString::fromUtf8(p, static_cast<qsizetype>(len)).trimmed();
    if (!line.isEmpty())
        emitLine(fromLibre(level), libreTarget, line);
}

int libreThreshold()
{
    switch (levelFor(parsed, libreTarget)) {
    case 0:
        return -1;
    case 1:
        return DBG_ERR;
    case 2:
        return DBG_WARNING;
    case 3:
        return DBG_INFO;
    default:
        return DBG_DEBUG;
    }
}

} // namespace

void initLogging(const QString& filter)
{
    int threshold = 0;
    {
        std::lock_guard lock(logMutex);
        currentFilter = filter;
        parsed = parse(filter);
        threshold = libreThreshold();
    }
    dbg_init(threshold < 0 ? DBG_EMERG : threshold, DBG_NONE);
}

std::optional<QString> loggingFilter()
{
    std::lock_guard lock(logMutex);
    return currentFilter;
}

void setLogSink(CoreLogSink newSink)
{
    std::lock_guard lock(logMutex);
    sink = std::move(newSink);
}

bool coreLogEnabled(const QString& target, CoreLogLevel level)
{
    std::lock_guard lock(logMutex);
    return static_cast<int>(level) <= levelFor(parsed, target);
}

void coreLog(CoreLogLevel level, const QString& message)
{
    emitLine(level, coreTarget, message);
}

void installLibreLogging()
{
    int threshold = 0;
    {
        std::lock_guard lock(logMutex);
        threshold = libreThreshold();
    }
    dbg_init(threshold < 0 ? DBG_EMERG : threshold, DBG_NONE);
    dbg_handler_set(&onLibreLine, nullptr);
}

} // namespace kq::core

// libre prints some of its own complaints ("msg decode err", "unhandled request") straight to
// stdout or stderr rather than through its debug handler. Its calls go through the dynamic
// linker, so these definitions take their place and send each line through the sink and the
// filter under the "libre" target. libre binds them where it finds them first: in the app, the
// SIP module that loads it with this file; a copy linked into the program itself would take
// them, with a filter and sink nobody set.
namespace {

int libreLine(const char* fmt, va_list ap)
{
    char* text = nullptr;
    const int err = re_vsdprintf(&text, fmt, ap);
    if (err || !text)
        return 0;
    const QString line = QString::fromUtf8(text).trimmed();
    const int length = static_cast<int>(qstrlen(text));
    mem_deref(text);
    if (!line.isEmpty())
        kq::core::emitLine(kq::core::CoreLogLevel::Warn, kq::core::libreTarget, line);
    return length;
}

} // namespace

extern "C" int re_fprintf(FILE*, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = libreLine(fmt, ap);
    va_end(ap);
    return n;
}

extern "C" int re_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = libreLine(fmt, ap);
    va_end(ap);
    return n;
}
