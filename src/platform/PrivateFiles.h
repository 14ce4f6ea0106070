#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kq {

// Files of the user's that others on the computer must not read (the local call list, caches
// of calls, colleagues, pictures, voicemail): folders 0700 from the cache root down, files
// 0600, written whole.
class PrivateFiles {
public:
    // Creates the folder and makes it, and every folder between it and the application's cache
    // root, the user's alone. False when that cannot be done.
    static bool makeFolder(const QString& path);
    // Writes the file whole (aside, flushed to the disk, then renamed) in a private folder,
    // readable by the user alone. False when it could not be written.
    static bool write(const QString& path, const QByteArray& bytes);
    // As write(), on a thread of these files' own: a disk that is slow to flush holds up no
    // window. The writes asked for are made one after another, in the order asked; a file asked
    // for again before its write began is written once, with the newest bytes. A reader
    // meanwhile finds the file as it was before.
    static void writeSoon(const QString& path, QByteArray bytes);
    // As writeSoon(), with the bytes made by `make` on that thread: a file whose content takes
    // time to make (a list written as JSON) costs the caller nothing but the copy of its data.
    static void writeSoon(const QString& path, std::function<QByteArray()> make);
    // Removes the file now. A write of it still waiting is dropped and one under way is let
    // finish first, so nothing asked for before the removal brings the file back after it.
    // False when the file was there and could not be removed.
    static bool remove(const QString& path);
    // Returns once every write asked for so far has been made or dropped.
    static void finishWrites();
};

} // namespace kq
