/*
 * Answers desktop search queries from the copy DirectoryCache holds: by id, by name text, or with
 * every contact. Names and search texts are compared after folding. Folding decomposes them, drops
 * non-spacing marks and case-folds, so "José" and "JOSE" both match "jose".
 */
#include "data/DirectoryContactQuery.h"

#include "data/DirectoryCache.h"

namespace kq {

QString DirectoryContactQuery::folded(const QString& text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

QList<DirectoryContact> DirectoryContactQuery::entitiesFor(const QStringList& ids)
{
    // Ids missing from the copy are skipped, so the result can be shorter than ids; it follows the
    // order of ids.
    const std::shared_ptr<const DirectoryCopy> copy = DirectoryCache::held();
    QList<DirectoryContact> found;
    for (const QString& id : ids)
        if (std::optional<DirectoryContact> contact = copy->find(id))
            found.append(std::move(*contact));
    return found;
}

QList<DirectoryContact> DirectoryContactQuery::entitiesMatching(const QString& text)
{
    return entitiesMatchingAll({text});
}

QList<DirectoryContact> DirectoryContactQuery::entitiesMatchingAll(const QStringList& texts)
{
    QStringList needles;
    for (const QString& text : texts)
        needles.append(folded(text));
    QList<DirectoryContact> found;
    // A contact is kept only when every text matches, either as its exact id or as a folded part
    // of its name. An empty list of texts keeps every contact.
    DirectoryCache::held()->forEach([&](DirectoryContact contact) {
        const QString name = folded(contact.name);
        bool all = true;
        for (qsizetype i = 0; all && i < texts.size(); ++i)
            all = contact.id == texts.at(i) || name.contains(needles.at(i));
        if (all)
            found.append(std::move(contact));
    });
    return found;
}

QList<DirectoryContact> DirectoryContactQuery::suggestedEntities()
{
    return DirectoryCache::held()->contacts();
}

} // namespace kq
