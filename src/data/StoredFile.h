#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kq {

// Files the app keeps for itself (the local call list, caches) read back at start: a file that
// was edited by hand or damaged is bounded and set aside, never read whole and never lost
// without a word. Any thread.
class StoredFile {
public:
    // The bytes of the regular file at `path` of at most `largest` bytes. Nothing when there is
    // no such file; a file that cannot be taken (too large, not a regular file, unreadable) is
    // set aside with a log line naming `what`. A link in the file's place is not followed.
    static std::optional<QByteArray> read(const QString& path, qint64 largest, const QString& what);
    // Moves the file out of the way, beside itself (its name ending in ".unreadable", replacing
    // one set aside before), and logs that, with `why`, so that nothing written next replaces
    // what it held.
    static void setAside(const QString& path, const QString& what, const QString& why);
    static QString asidePath(const QString& path) { return path + QStringLiteral(".unreadable"); }
};

} // namespace kq
