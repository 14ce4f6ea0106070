#pragma once

#include "data/Directory.h"
#include "data/DirectoryContact.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kq {

// The on-disk copy of the directory ("directory-contacts.json" in the cache folder), read
// again on every query so that search works before the directory is loaded in this run, and
// while the app is not running. Nothing here reports a failure. DirectoryContactQuery
// searches it.
class DirectoryCache {
public:
    static QString path();
    // Users, then groups, then flows; entries without an extension are left out. Written whole
    // and atomically: a reader sees the old file or the new one.
    static void save(const Directory& directory) { write(encode(directory)); }
    // The two halves of save(): the file's text, which any thread may make, and writing it.
    static QByteArray encode(const Directory& directory);
    static void write(const QByteArray& text);
    // As write(), on the private files' own thread (PrivateFiles::writeSoon): the copy on disk
    // follows a moment later. clear() drops a write still waiting.
    static void writeSoon(QByteArray text);
    // Any problem reads as no contacts.
    static QList<DirectoryContact> load();
    static void clear();
};

} // namespace kq
