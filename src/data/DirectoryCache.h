#pragma once

#include "data/Directory.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kq {

// One copied directory entry as desktop search offers it: `id` is the extension to dial.
struct DirectoryContact {
    QString id;
    QString name;
    QString kind; // "Colleague", "Group" or "Call flow"

    // "Colleague · 201"
    QString subtitle() const { return kind + QStringLiteral(" \u00B7 ") + id; }
    bool operator==(const DirectoryContact&) const = default;
};

// The on-disk copy of the directory ("directory-contacts.json" in the cache folder), read
// again on every query so that search works before the directory is loaded in this run, and
// while the app is not running. Nothing here reports a failure.
class DirectoryCache {
public:
    static QString path();
    // Users, then groups, then flows; entries without an extension are left out. Written whole
    // and atomically: a reader sees the old file or the new one.
    static void save(const Directory& directory);
    // Any problem reads as no contacts.
    static QList<DirectoryContact> load();
    static void clear();

    // The first contact for each id, in the order asked; unknown ids are dropped.
    static QList<DirectoryContact> entities(const QStringList& ids);
    // Contacts whose name contains the text (ignoring case and accents) or whose id equals it.
    static QList<DirectoryContact> matching(const QString& text);
    static QList<DirectoryContact> suggested() { return load(); }
};

} // namespace kq
