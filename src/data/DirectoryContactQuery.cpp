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
    const QList<DirectoryContact> contacts = DirectoryCache::load();
    QList<DirectoryContact> found;
    for (const QString& id : ids)
        for (const DirectoryContact& contact : contacts)
            if (contact.id == id) {
                found.append(contact);
                break;
            }
    return found;
}

QList<DirectoryContact> DirectoryContactQuery::entitiesMatching(const QString& text)
{
    const QString needle = folded(text);
    QList<DirectoryContact> found;
    for (const DirectoryContact& contact : DirectoryCache::load())
        if (contact.id == text || folded(contact.name).contains(needle))
            found.append(contact);
    return found;
}

QList<DirectoryContact> DirectoryContactQuery::suggestedEntities()
{
    return DirectoryCache::load();
}

} // namespace kq
