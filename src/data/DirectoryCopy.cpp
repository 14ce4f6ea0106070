/*
 * Builds and reads the directory copy held in memory. The constructor walks users, then groups,
 * then flows. For each extension it records in m_first the part and position of the first entry
 * that has it. find() and userWithExtension() answer from that hash alone. contacts() and text()
 * walk the three parts again through forEach. fromContacts() turns a saved {id, name, kind} list
 * back into a Directory by kind, and text() writes that same list, so the two make the file's
 * round trip.
 */
#include "data/DirectoryCopy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kq {

namespace {

const QString& kindOf(int part)
{
    // A part number indexes this table directly (0 users, 1 groups, 2 flows), so part must be one
    // of these three.
    static const QString kinds[] = {QStringLiteral("Colleague"), QStringLiteral("Group"),
                                    QStringLiteral("Call flow")};
    return kinds[part];
}

} // namespace

DirectoryCopy::DirectoryCopy(Directory directory) : m_directory(std::move(directory))
{
    m_first.reserve(m_directory.users.size() + m_directory.groups.size() +
                    m_directory.flows.size());
    // Users come first, so when a user and a group share extension "100", m_first keeps the user's
    // place and skips the group. Entries without an extension are never indexed.
    for (int part = 0; part < 3; ++part) {
        const QList<Directory::Entry>& entries = partAt(part);
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (const std::optional<QString>& extension = entries.at(i).extension_;
                extension && !m_first.contains(*extension))
                m_first.insert(*extension, {part, i});
    }
}

DirectoryCopy DirectoryCopy::fromContacts(const QList<DirectoryContact>& contacts)
{
    Directory directory;
    for (const DirectoryContact& contact : contacts) {
        Directory::Entry entry;
        entry.name = contact.name;
        entry.extension_ = contact.id;
        // Any kind other than the group or call-flow label, an unknown or empty one included,
        // becomes a user.
        if (contact.kind == kindOf(1))
            directory.groups.append(std::move(entry));
        else if (contact.kind == kindOf(2))
            directory.flows.append(std::move(entry));
        else
            directory.users.append(std::move(entry));
    }
    return DirectoryCopy(std::move(directory));
}

const QList<Directory::Entry>& DirectoryCopy::partAt(int part) const
{
    return part == 0 ? m_directory.users : part == 1 ? m_directory.groups : m_directory.flows;
}

DirectoryContact DirectoryCopy::contact(int part, const Directory::Entry& entry)
{
    // An entry without an extension would get an empty id, but neither forEach nor find() ever
    // passes such an entry here.
    return {entry.extension_.value_or(QString()), entry.name, kindOf(part)};
}

QList<DirectoryContact> DirectoryCopy::contacts() const
{
    QList<DirectoryContact> all;
    forEach([&all](DirectoryContact contact) { all.append(std::move(contact)); });
    return all;
}

std::optional<DirectoryContact> DirectoryCopy::find(const QString& id) const
{
    const auto it = m_first.constFind(id);
    if (it == m_first.cend())
        return std::nullopt;
    return contact(it->part, partAt(it->part).at(it->index));
}

qsizetype DirectoryCopy::userWithExtension(const QString& extension) const
{
    const auto it = m_first.constFind(extension);
    // Only the first entry counts: if extension "100" is first held by a group, the answer is -1
    // even when a later user also has it.
    return it != m_first.cend() && it->part == 0 ? it->index : -1;
}

QByteArray DirectoryCopy::text() const
{
    QJsonArray stored;
    forEach([&stored](const DirectoryContact& contact) {
        stored.append(QJsonObject{{QStringLiteral("id"), contact.id},
                                  {QStringLiteral("name"), contact.name},
                                  {QStringLiteral("kind"), contact.kind}});
    });
    return QJsonDocument(stored).toJson(QJsonDocument::Compact);
}

} // namespace kq
