#pragma once

#include <QDateTime>
#include <QString>

namespace kq {

// The unified log's message types this app uses: info for events, error for failures.
enum class LogLevel { Debug, Info, Error, Fault };

// One entry in the system journal (subsystem "net.palvox.kq", the given category) and the same
// message as one timestamped line on standard error, control characters escaped. Never fails, never
// blocks; any thread.
void log(const QString& category, const QString& message, LogLevel level = LogLevel::Info);

namespace logging {
// The text with every control character (C0, DEL, C1, the Unicode line and paragraph
// separators, the bidirectional embeddings, overrides and isolates) written as an escape ("\n",
// "\r", "\t", "\x1b", "\u2028"), so text from outside can never start a log line of its own.
QString escapeControls(const QString& text);
// "hh:mm:ss.zzz [category] message\n" for the given instant, in UTC.
QByteArray stderrLine(const QDateTime& now, const QString& category, const QString& message);
// Writes the line to standard error only as far as that goes without waiting; a line that
// does not fit is dropped, and the next one written says how many were. Any thread.
void writeStderr(const QByteArray& line);
// The number of categories that have a logger.
int loggerCount();
} // namespace logging

} // namespace kq
