#include "app/ShellSearchAdaptor.h"

#include "app/SearchProvider.h"
#include "data/DirectoryContactQuery.h"

#include <QSet>

namespace kq {

namespace {

QStringList ids(const QList<DirectoryContact>& contacts)
{
    QStringList out;
    QSet<QString> seen;
    for (const DirectoryContact& contact : contacts)
        if (!seen.contains(contact.id)) {
            seen.insert(contact.id);
            out.append(contact.id);
        }
    return out;
}

} // namespace

ShellSearchAdaptor::ShellSearchAdaptor(SearchProvider* provider) : QDBusAbstractAdaptor(provider) {}

// Result ids are extensions: a group sharing a user's extension dials the same number, so
// the first (a user before a group) names it.
QStringList ShellSearchAdaptor::GetInitialResultSet(const QStringList& terms)
{
    return ids(SearchProvider::search(terms));
}

QStringList ShellSearchAdaptor::GetSubsearchResultSet(const QStringList& previousResults,
                                                      const QStringList& terms)
{
    const QSet<QString> previous(previousResults.begin(), previousResults.end());
    QStringList out;
    for (const QString& id : ids(SearchProvider::search(terms)))
        if (previous.contains(id))
            out.append(id);
    return out;
}

QList<QVariantMap> ShellSearchAdaptor::GetResultMetas(const QStringList& identifiers)
{
    QList<QVariantMap> metas;
    for (const DirectoryContact& contact : DirectoryContactQuery::entitiesFor(identifiers))
        metas.append({{QStringLiteral("id"), contact.id},
                      {QStringLiteral("name"), contact.name},
                      {QStringLiteral("description"), contact.subtitle()}});
    return metas;
}

void ShellSearchAdaptor::ActivateResult(const QString& identifier, const QStringList&, uint)
{
    static_cast<SearchProvider*>(parent())->call(identifier);
}

// There is no in-app search screen to open; typing on in the overview refines the results.
void ShellSearchAdaptor::LaunchSearch(const QStringList&, uint) {}

} // namespace kq
