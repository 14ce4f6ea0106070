#pragma once

#include "data/DirectoryContact.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kq {

// Finds contacts in the directory copy as the process holds it (DirectoryCache::held()), so
// answers follow the last save or clear; no copy means no contacts.
class DirectoryContactQuery {
public:
    // The first contact for each id, in the order asked; unknown ids are dropped, a repeated
    // id yields its contact again.
    static QList<DirectoryContact> entitiesFor(const QStringList& ids);
    // In file order (users, groups, flows): contacts whose name contains the text ignoring
    // case and accents, or whose id equals it exactly.
    static QList<DirectoryContact> entitiesMatching(const QString& text);
    // The contacts that match every one of the texts so, in file order.
    static QList<DirectoryContact> entitiesMatchingAll(const QStringList& texts);
    // Every contact, in file order.
    static QList<DirectoryContact> suggestedEntities();
    // Lower-cased and without combining marks, so "Änna" and "anna" compare equal.
    static QString folded(const QString& text);
};

} // namespace kq
