#pragma once

#include "data/Directory.h"
#include "data/DirectoryContact.h"
#include "data/DirectoryCopy.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <memory>

namespace kq {

// The on-disk copy of the directory ("directory-contacts.json" in the cache folder), so that
// naming a caller and desktop search work before the directory is loaded in this run. The
// process holds the copy in memory (held()): read from the file once, off the GUI thread
// (preload()), and replaced by every save, write and clear made here, so a look-up never reads
// the disk. Nothing here reports a failure. DirectoryContactQuery searches it.
class DirectoryCache {
public:
    static QString path();
    // Holds the directory's copy and writes it whole and atomically: a reader of the file sees
    // the old one or the new one.
    static void save(const Directory& directory);
    // Holds `copy` at once and writes `text` (copy->text(), which any thread may make) on the
    // private files' own thread (PrivateFiles::writeSoon): the file follows a moment later.
    // clear() drops a write still waiting.
    static void keepSoon(std::shared_ptr<const DirectoryCopy> copy, QByteArray text);
    // The file's contacts, read now; any problem reads as no contacts.
    static QList<DirectoryContact> load();
    // The copy this process holds: empty until the file was read or a copy was kept.
    static std::shared_ptr<const DirectoryCopy> held();
    // Reads the file on the thread pool, unless a copy is held already (one kept meanwhile
    // wins); a read under way is shared. The future ends when the file's copy is held.
    static QFuture<void> preload();
    static void clear();
};

} // namespace kq
