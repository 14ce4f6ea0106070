/*
 * Declares the slots that the shell's search overview calls over D-Bus. Each slot turns search
 * terms or result ids into provider searches, directory lookups or a call.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace kq {

class SearchProvider;

// The shell overview's search interface on a SearchProvider.
class ShellSearchAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    explicit ShellSearchAdaptor(SearchProvider* provider);

public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    // Keeps only the ids also in previousResults, in the new search's order.
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);
};

} // namespace kq
