/*
 * Builds and queries the packed presence table. A Builder collects UTF-8 ids with their states and
 * tracks whether they arrived already sorted. finish() sorts only if needed, drops the earlier of
 * any equal ids, and writes the three blocks. Look-ups binary-search the ids by byte comparison,
 * converting a QString id to UTF-8 in a stack buffer when it can. setStateAt and insertAt write
 * through the non-const shared pointer, which detaches a table whose blocks are shared before
 * changing it.
 */
#include "live/PresenceTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kq::live {

namespace {

// Orders byte strings lexicographically, with a shorter prefix first, so "ab" < "abc". memcmp is
// skipped when nothing is common, so an empty view's data pointer is never passed to it.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    if (const int c = common ? std::memcmp(a.data(), b.data(), std::size_t(common)) : 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// An id as UTF-8 for a look-up: in `buffer` when it is short and plain ASCII (every id a server
// hands out), in `spill` otherwise.
template <std::size_t N>
QByteArrayView utf8Of(QStringView id, std::array<char, N>& buffer, QByteArray& spill)
{
    // For ASCII, each UTF-16 unit is its UTF-8 byte. An id longer than the buffer, or one holding
    // any non-ASCII character, falls back to a real conversion into `spill`.
    if (std::size_t(id.size()) <= N) {
        std::size_t i = 0;
        for (const QChar c : id) {
            if (c.unicode() >= 0x80)
                break;
            buffer[i++] = char(c.unicode());
        }
        if (i == std::size_t(id.size()))
            return QByteArrayView(buffer.data(), qsizetype(i));
    }
    spill = id.toUtf8();
    return spill;
}

} // namespace

void PresenceTable::Builder::reserve(qsizetype users, qsizetype idBytes)
{
    m_users.reserve(std::size_t(users));
    m_ids.reserve(idBytes);
}

void PresenceTable::Builder::add(QByteArrayView utf8Id, Presence state)
{
    // Each user records where its id starts in m_ids and how long it is, as 32-bit values, not a
    // copy of the id.
    const User user{quint32(m_ids.size()), quint32(utf8Id.size()), state};
    // m_sorted stays true only while each id is strictly greater than the one before, so input
    // that is already ascending skips the sort; an equal id clears it too.
    if (m_sorted && !m_users.empty()) {
        const User& last = m_users.back();
        m_sorted =
            compareBytes(QByteArrayView(m_ids.constData() + last.start, last.length), utf8Id) < 0;
    }
    m_ids.append(utf8Id);
    m_users.push_back(user);
}

void PresenceTable::Builder::sort()
{
    const char* ids = m_ids.constData();
    std::sort(m_users.begin(), m_users.end(), [ids](const User& a, const User& b) {
        const int c = compareBytes(QByteArrayView(ids + a.start, a.length),
                                   QByteArrayView(ids + b.start, b.length));
        // std::sort is not stable, so equal ids are ordered by their offset in m_ids; that offset
        // grows with each add, so the one added later ends up last.
        return c != 0 ? c < 0 : a.start < b.start;
    });
    m_sorted = true;
}

PresenceTable PresenceTable::Builder::finish(bool* duplicates)
{
    if (!m_sorted)
        sort();
    const char* ids = m_ids.constData();
    const auto idOf = [ids](const User& user) {
        return QByteArrayView(ids + user.start, user.length);
    };
    PresenceTable table;
    table.d = new Data;
    Data& out = *table.d;
    out.ids.reserve(m_ids.size());
    out.ends.reserve(qsizetype(m_users.size()));
    out.states.reserve(qsizetype(m_users.size()));
    bool repeated = false;
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        // Of equal ids, the one given last.
        if (i + 1 < m_users.size() && idOf(m_users[i]) == idOf(m_users[i + 1])) {
            // For example, with ids x, x, y, the first x is skipped and the second x and y are
            // written.
            repeated = true;
            continue;
        }
        out.ids.append(idOf(m_users[i]));
        // ends holds running end offsets, so row r's id runs from ends[r-1] (or 0) to ends[r].
        out.ends.append(quint32(out.ids.size()));
        out.states.append(char(m_users[i].state));
    }
    if (duplicates)
        *duplicates = repeated;
    *this = Builder();
    return table;
}

// Empty tables, made often (every frame decoded has one), share one set of blocks.
PresenceTable::PresenceTable()
{
    // A function-local static is created once; every default-constructed table shares it until
    // that table is written.
    static const QSharedDataPointer<Data> empty(new Data);
    d = empty;
}

PresenceTable PresenceTable::from(const QMap<QString, Presence>& presence)
{
    Builder builder;
    // Reserves 16 id bytes per user as an estimate; the byte block still grows if ids are longer.
    builder.reserve(presence.size(), presence.size() * 16);
    for (auto it = presence.begin(); it != presence.end(); ++it)
        builder.add(QStringView(it.key()), it.value());
    return builder.finish();
}

QByteArrayView PresenceTable::utf8IdAt(qsizetype row) const
{
    const qsizetype start = startOf(row);
    return QByteArrayView(d->ids.constData() + start, qsizetype(d->ends.at(row)) - start);
}

qsizetype PresenceTable::lowerBound(QByteArrayView utf8Id) const
{
    qsizetype low = 0;
    qsizetype high = size();
    // Gives the first row whose id is not less than utf8Id, or size() when every id is less.
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (compareBytes(utf8IdAt(middle), utf8Id) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype PresenceTable::lowerBound(QStringView id) const
{
    std::array<char, 128> buffer;
    QByteArray spill;
    return lowerBound(utf8Of(id, buffer, spill));
}

qsizetype PresenceTable::find(QStringView id) const
{
    std::array<char, 128> buffer;
    QByteArray spill;
    const QByteArrayView utf8 = utf8Of(id, buffer, spill);
    const qsizetype row = lowerBound(utf8);
    // lowerBound reaches the id itself only when it is listed; otherwise that row holds a greater
    // id or is past the end.
    return row < size() && utf8IdAt(row) == utf8 ? row : -1;
}

Presence PresenceTable::value(QStringView id, Presence otherwise) const
{
    const qsizetype row = find(id);
    return row < 0 ? otherwise : stateAt(row);
}

void PresenceTable::setStateAt(qsizetype row, Presence state)
{
    d->states[row] = char(state);
}

void PresenceTable::insertAt(qsizetype row, QStringView id, Presence state)
{
    const QByteArray utf8 = id.toUtf8();
    Data& data = *d;
    // Both startOf calls read ends before it changes, and every end after the new row then shifts
    // by the inserted length. For example, ids "a" and "c" with ends 1,2, inserting "b" at row 1,
    // give ends 1,2,3.
    data.ids.insert(startOf(row), utf8);
    data.ends.insert(row, quint32(startOf(row) + utf8.size()));
    for (qsizetype i = row + 1; i < data.ends.size(); ++i)
        data.ends[i] += quint32(utf8.size());
    data.states.insert(row, char(state));
}

bool PresenceTable::sameUsers(const PresenceTable& other) const
{
    // Shared blocks answer at once. Otherwise, equal ends and equal bytes mean the same ids split
    // at the same places.
    return d == other.d || (d->ends == other.d->ends && d->ids == other.d->ids);
}

bool PresenceTable::operator==(const PresenceTable& other) const
{
    return sameUsers(other) && d->states == other.d->states;
}

} // namespace kq::live
