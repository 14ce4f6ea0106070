/*
 * Reads and writes the company directory as three lists of entries: users, groups and flows. It
 * also rebuilds a directory so that its texts are newly allocated. packed copies every text of
 * every entry into one TextPack, recording lengths and markers in the order written. It then drops
 * its input and rebuilds the entries by taking the texts back in exactly that order. The entry
 * field extension_ is read and written under the JSON key "extension".
 */
#include "data/Directory.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

#include <vector>

namespace kq {

// Only id and name use required readers; email, extension, numbers and avatar use optional ones.
Directory::Entry Directory::Entry::read(const JsonReader& r)
{
    return {
        .id = r.id(QStringLiteral("id")),
        .name = r.name(QStringLiteral("name")),
        .email = r.optionalText(QStringLiteral("email")),
        .extension_ = r.optionalText(QStringLiteral("extension")),
        .numbers = r.optionalTextList(QStringLiteral("numbers")),
        .avatar = r.optionalRecord<AvatarRef>(QStringLiteral("avatar")),
    };
}

QJsonObject Directory::Entry::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .putOptional(QStringLiteral("email"), email)
        .putOptional(QStringLiteral("numbers"), numbers)
        .putOptional(QStringLiteral("avatar"), avatar)
        .putOptional(QStringLiteral("extension"), extension_)
        .object();
}

Directory Directory::read(const JsonReader& r)
{
    // Positional: users, groups, then flows, each read from its own key as a list of entries.
    return {r.recordList<Entry>(QStringLiteral("users")),
            r.recordList<Entry>(QStringLiteral("groups")),
            r.recordList<Entry>(QStringLiteral("flows"))};
}

namespace {

// Every text of a directory in one string, in the order written, and read back in that order.
class TextPack {
public:
    // Appends the text to the one buffer and its length to m_lengths. The take calls must later
    // come in the same order.
    void put(const QString& text)
    {
        m_lengths.push_back(text.size());
        m_text.append(text);
    }
    // A missing optional records -1 and no characters, so m_at does not move for it.
    void put(const std::optional<QString>& text)
    {
        if (text)
            put(*text);
        else
            m_lengths.push_back(-1);
    }
    // A count (or -1 for none) where the texts of a list or record begin.
    void mark(qsizetype count) { m_lengths.push_back(count); }
    void reserve(qsizetype characters) { m_text.reserve(characters); }

    // Marks share m_lengths with text lengths, so each mark must be taken where it was put. Taking
    // a length as a mark, or the reverse, shifts every later read.
    qsizetype takeMark() { return m_lengths[m_next++]; }
    QString take()
    {
        // m_at walks the buffer. Texts "201" then "Reception" record lengths 3 and 9, so the
        // second take reads 9 characters from offset 3.
        const qsizetype length = m_lengths[m_next++];
        QString text = m_text.mid(m_at, length);
        m_at += length;
        return text;
    }
    std::optional<QString> takeOptional()
    {
        // Peeks without consuming: only a -1 is used up here, and a real length is left for take.
        if (m_lengths[m_next] < 0) {
            ++m_next;
            return std::nullopt;
        }
        return take();
    }

private:
    QString m_text;
    // One sequence holding text lengths, -1 for each missing optional, and the numbers and avatar
    // marks.
    std::vector<qsizetype> m_lengths;
    // Index of the next value in m_lengths. m_at is the offset of the next text in m_text.
    std::size_t m_next = 0;
    qsizetype m_at = 0;
};

// Counts the characters an entry will add to the pack. Missing optionals count as zero.
qsizetype characters(const DirectoryEntry& entry)
{
    qsizetype count = entry.id.size() + entry.name.size() + entry.email.value_or(QString()).size() +
                      entry.extension_.value_or(QString()).size();
    for (const QString& number : entry.numbers.value_or(QStringList()))
        count += number.size();
    if (entry.avatar)
        count += entry.avatar->url.size() + entry.avatar->version.size();
    return count;
}

} // namespace

Directory Directory::packed(Directory directory)
{
    TextPack pack;
    qsizetype total = 0;
    // The first pass only adds up characters, so the buffer is reserved once at its full size and
    // never has to grow while texts are appended.
    for (const QList<Entry>* part : {&directory.users, &directory.groups, &directory.flows})
        for (const Entry& entry : *part)
            total += characters(entry);
    pack.reserve(total);
    // The list sizes are taken now because directory is cleared before the rebuild loop needs
    // them.
    const qsizetype sizes[] = {directory.users.size(), directory.groups.size(),
                               directory.flows.size()};
    for (const QList<Entry>* part : {&directory.users, &directory.groups, &directory.flows}) {
        for (const Entry& entry : *part) {
            pack.put(entry.id);
            pack.put(entry.name);
            pack.put(entry.email);
            pack.put(entry.extension_);
            // The count goes before the numbers, with -1 for no list. A 0 therefore means an empty
            // list, which keeps no value and an empty list apart.
            pack.mark(entry.numbers ? entry.numbers->size() : -1);
            for (const QString& number : entry.numbers.value_or(QStringList()))
                pack.put(number);
            // Mark 1 is followed by url and version; -1 is followed by nothing.
            pack.mark(entry.avatar ? 1 : -1);
            if (entry.avatar) {
                pack.put(entry.avatar->url);
                pack.put(entry.avatar->version);
            }
        }
    }
    // The texts read go before the new ones are made: these then take the room the document
    // and they left, one after another.
    directory = {};
    Directory out;
    QList<Entry>* parts[] = {&out.users, &out.groups, &out.flows};
    // Rebuilds in the order written: the parts, entries and fields must be taken exactly as they
    // were put.
    for (int p = 0; p < 3; ++p) {
        parts[p]->reserve(sizes[p]);
        for (qsizetype i = 0; i < sizes[p]; ++i) {
            Entry entry;
            entry.id = pack.take();
            entry.name = pack.take();
            entry.email = pack.takeOptional();
            entry.extension_ = pack.takeOptional();
            // A count of 0 still sets numbers to an empty list; only -1 leaves it absent.
            if (const qsizetype numbers = pack.takeMark(); numbers >= 0) {
                QStringList list;
                list.reserve(numbers);
                for (qsizetype n = 0; n < numbers; ++n)
                    list.append(pack.take());
                entry.numbers = std::move(list);
            }
            if (pack.takeMark() >= 0) {
                // The url was put before the version, so it is taken first.
                QString url = pack.take();
                entry.avatar = AvatarRef{std::move(url), pack.take()};
            }
            parts[p]->append(std::move(entry));
        }
    }
    return out;
}

// Writes the three lists under their keys; no packing is done on the way out.
QJsonObject Directory::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("users"), users)
        .put(QStringLiteral("groups"), groups)
        .put(QStringLiteral("flows"), flows)
        .object();
}

} // namespace kq
