/*
 * Registers the D-Bus types that the two search adaptors marshal, attaches both adaptors as
 * children of the provider, and exports them on a connection. Searching and calling go through the
 * directory copy's queries.
 */
#include "app/SearchProvider.h"

#include "app/RunnerAdaptor.h"
#include "app/ShellSearchAdaptor.h"
#include "data/DirectoryContactQuery.h"

#include <QDBusMetaType>

namespace kq {

SearchProvider::SearchProvider(QObject* parent) : QObject(parent)
{
    // These are registered before the object can be exported, so the adaptors' replies can be
    // marshalled.
    qDBusRegisterMetaType<RunnerMatch>();
    qDBusRegisterMetaType<QList<RunnerMatch>>();
    qDBusRegisterMetaType<RunnerAction>();
    qDBusRegisterMetaType<QList<RunnerAction>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
    // Both adaptors are parented to this object, so they live as long as it does; ExportAdaptors
    // in exportOn exposes them.
    new ShellSearchAdaptor(this);
    new RunnerAdaptor(this);
}

bool SearchProvider::exportOn(QDBusConnection connection)
{
    return connection.registerObject(QString::fromLatin1(objectPath), this,
                                     QDBusConnection::ExportAdaptors);
}

bool SearchProvider::registerOn(QDBusConnection connection)
{
    // Because of the short-circuit, the service name is requested only once the object path is
    // registered.
    return exportOn(connection) && connection.registerService(QString::fromLatin1(serviceName));
}

QList<DirectoryContact> SearchProvider::search(const QStringList& terms)
{
    // Blank terms are dropped; when every term is blank, the result is empty and the directory is
    // not queried.
    QStringList given;
    for (const QString& term : terms)
        if (!term.trimmed().isEmpty())
            given.append(term);
    // One pass over the directory for all the terms, not one per term and then a comparison of
    // every result with every other.
    return given.isEmpty() ? QList<DirectoryContact>{}
                           : DirectoryContactQuery::entitiesMatchingAll(given);
}

void SearchProvider::call(const QString& id)
{
    // Only the first contact found for the id is called.
    const QList<DirectoryContact> contacts = DirectoryContactQuery::entitiesFor({id});
    if (!contacts.isEmpty())
        m_intent.perform(contacts.first());
}

} // namespace kq
