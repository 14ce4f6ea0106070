#pragma once

#include <QByteArray>
#include <QString>

namespace kq {

// Files of the user's that others on the computer must not read (caches of calls, colleagues,
// pictures, voicemail): folders 0700 from the cache root down, files 0600, written whole.
class PrivateFiles {
public:
    // Creates the folder and makes it, and every folder between it and the application's cache
    // root, the user's alone. False when that cannot be done.
    static bool makeFolder(const QString& path);
    // Writes the file whole (aside, then renamed) in a private folder, readable by the user
    // alone. False when it could not be written.
    static bool write(const QString& path, const QByteArray& bytes);
};

} // namespace kq
