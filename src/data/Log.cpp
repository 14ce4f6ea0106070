#include "data/Log.h"

#include "platform/JournalWriter.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <poll.h>
#include <unistd.h>

namespace kq {

namespace {

struct Logger {
    explicit Logger(const QString& category)
        : name("net.palvox.kq." + category.toUtf8()), categoryName(category.toUtf8()),
          filter(name.constData())
    {}
    const QByteArray name; // QLoggingCategory keeps the pointer: must outlive it
    const QByteArray categoryName;
    QLoggingCategory filter;
};

struct Loggers {
    std::mutex lock;
    std::map<QString, std::unique_ptr<Logger>> byCategory;
};

Loggers& loggers()
{
    static Loggers instance; // thread-safe one-time initialisation
    return instance;
}

// Caller holds loggers().lock.
Logger& loggerFor(Loggers& all, const QString& category)
{
    auto it = all.byCategory.find(category);
    if (it == all.byCategory.end())
        it = all.byCategory.emplace(category, std::make_unique<Logger>(category)).first;
    return *it->second;
}

bool enabled(const QLoggingCategory& filter, LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return filter.isDebugEnabled();
    case LogLevel::Info:
        return filter.isInfoEnabled();
    case LogLevel::Error:
    case LogLevel::Fault:
        return filter.isCriticalEnabled();
    }
    return true;
}

QByteArray priority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "7";
    case LogLevel::Info:
        return "6";
    case LogLevel::Error:
        return "3";
    case LogLevel::Fault:
        return "2";
    }
    return "6";
}

} // namespace

namespace logging {

QString escapeControls(const QString& text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        // The bidirectional embeddings, overrides and isolates too: they would reorder what a
        // reader of the log sees after them.
        return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 ||
               (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
    };
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c.unicode() > 0xff
                       ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                       : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QByteArray stderrLine(const QDateTime& now, const QString& category, const QString& message)
{
    const QTime t = now.toUTC().time();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", t.hour(), t.minute(), t.second(),
                  t.msec());
    QByteArray line(stamp);
    line += " [";
    line += category.toUtf8();
    line += "] ";
    line += message.toUtf8();
    line += '\n';
    return line;
}

void writeStderr(const QByteArray& line)
{
    // Only what fits now is written: stderr may be a pipe that nobody reads in time (a terminal
    // paused, a collector that lags), and a full pipe would hold whoever logs, the SIP core's
    // events and the GUI among them. Pieces of at most PIPE_BUF go in whole or not at all, and
    // a pipe that polls writable has room for one.
    static std::mutex mutex;
    static std::uint64_t dropped = 0; // lines since the last one written
    static bool cut = false;          // the last line stopped short of its end
    const auto put = [](const QByteArray& text) {
        qsizetype at = 0;
        while (at < text.size()) {
            pollfd out{STDERR_FILENO, POLLOUT, 0};
            if (::poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT))
                break;
            const ssize_t n = ::write(STDERR_FILENO, text.constData() + at,
                                      size_t(std::min<qsizetype>(PIPE_BUF, text.size() - at)));
            if (n <= 0)
                break;
            at += n;
        }
        cut = at > 0 && at < text.size();
        return at;
    };
    std::lock_guard lock(mutex);
    if (cut && put("\n") == 0) {
        ++dropped;
        return;
    }
    if (dropped > 0) {
        const QByteArray note = stderrLine(
            QDateTime::currentDateTimeUtc(), QStringLiteral("log"),
            QStringLiteral("%1 lines not written here: standard error was not read in time")
                .arg(dropped));
        if (put(note) < note.size()) {
            ++dropped;
            return;
        }
        dropped = 0;
    }
    if (put(line) == 0)
        ++dropped;
}

int loggerCount()
{
    auto& all = loggers();
    std::lock_guard guard(all.lock);
    return int(all.byCategory.size());
}

} // namespace logging

void log(const QString& category, const QString& text, LogLevel level)
{
    const QString message = logging::escapeControls(text);
    auto& all = loggers();
    Logger* logger;
    {
        std::lock_guard guard(all.lock);
        logger = &loggerFor(all, category);
    }
    if (enabled(logger->filter, level)) {
        JournalWriter::instance().send({
            {"MESSAGE", message.toUtf8()},
            {"PRIORITY", priority(level)},
            {"SYSLOG_IDENTIFIER", "palvox-kq"},
            {"SUBSYSTEM", "net.palvox.kq"},
            {"CATEGORY", logger->categoryName},
        });
    }
    logging::writeStderr(logging::stderrLine(QDateTime::currentDateTimeUtc(), category, message));
}

} // namespace kq
