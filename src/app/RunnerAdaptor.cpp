/*
 * Serves the desktop runner's D-Bus calls on a SearchProvider: Match turns the provider's search
 * results into runner matches, Run calls the chosen id through the provider, and Actions offers
 * none.
 */
#include "app/RunnerAdaptor.h"

namespace kq {

namespace {

// The runner's match types.
constexpr int possibleMatch = 30;
constexpr int exactMatch = 100;

} // namespace

RunnerAdaptor::RunnerAdaptor(SearchProvider* provider) : QDBusAbstractAdaptor(provider) {}

QList<RunnerAction> RunnerAdaptor::Actions()
{
    return {};
}

QList<RunnerMatch> RunnerAdaptor::Match(const QString& query)
{
    QList<RunnerMatch> matches;
    QStringList seen;
    const QList<DirectoryContact> found = SearchProvider::search({query.trimmed()});
    for (qsizetype i = 0; i < found.size(); ++i) {
        const DirectoryContact& contact = found.at(i);
        // Only the first contact with a given id is kept, but later duplicates still advance i,
        // and so lower the relevance that follows.
        if (seen.contains(contact.id))
            continue;
        seen.append(contact.id);
        // Relevance falls with position as 1 - i/(n+1): with three results it is 1, 0.75 and 0.5.
        const bool exact = contact.id == query.trimmed();
        // Falling relevance keeps users before groups before flows in the runner's list.
        matches.append({contact.id,
                        contact.name,
                        QStringLiteral("net.palvox.kq"),
                        exact ? exactMatch : possibleMatch,
                        1.0 - double(i) / double(found.size() + 1),
                        {{QStringLiteral("subtext"), contact.subtitle()}}});
    }
    return matches;
}

void RunnerAdaptor::Run(const QString& matchId, const QString&)
{
    // The parent is the provider handed to the constructor, which is why the cast holds.
    static_cast<SearchProvider*>(parent())->call(matchId);
}

} // namespace kq
