#pragma once

#include "live/Presence.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace kq::live {

// The presence of every user the feed reported, ordered by user id, in three blocks however many
// users there are: the ids' UTF-8 one after another, where each one ends, and each user's state.
// A large tenant's presence runs to hundreds of thousands of users; as a map that is as many
// small allocations, several times the memory, which once freed leave malloc's arenas in pieces
// that it neither reuses for larger blocks nor gives back. Copies share the blocks until one of
// them changes.
//
// Ids are ordered by their UTF-8 bytes, which is the order of their code points.
class PresenceTable {
public:
    // Collects users in any order; of an id given twice the last state counts.
    class Builder {
    public:
        void reserve(qsizetype users, qsizetype idBytes);
        void add(QByteArrayView utf8Id, Presence state);
        void add(QStringView id, Presence state) { add(QByteArrayView(id.toUtf8()), state); }
        // The table; the builder is empty again. `duplicates`: whether an id was given twice.
        PresenceTable finish(bool* duplicates = nullptr);

    private:
        struct User {
            quint32 start;
            quint32 length;
            Presence state;
        };
        // Sorted by id, the ones given later of equal ids after the earlier.
        void sort();

        QByteArray m_ids;
        std::vector<User> m_users;
        bool m_sorted = true;
    };

    PresenceTable();
    // The states of a map by user id (tests, and the presence of a small feed).
    static PresenceTable from(const QMap<QString, Presence>& presence);

    qsizetype size() const { return d->states.size(); }
    bool isEmpty() const { return d->states.isEmpty(); }
    QByteArrayView utf8IdAt(qsizetype row) const;
    QString idAt(qsizetype row) const { return QString::fromUtf8(utf8IdAt(row)); }
    Presence stateAt(qsizetype row) const { return Presence(d->states.at(row)); }
    // The row of a user; -1 when not listed.
    qsizetype find(QStringView id) const;
    // The row a user has or would have.
    qsizetype lowerBound(QStringView id) const;
    bool contains(QStringView id) const { return find(id) >= 0; }
    // A user's state; `otherwise` for a user not listed (a map's default value by default).
    Presence value(QStringView id, Presence otherwise = Presence{}) const;
    Presence value(const QString& id, Presence otherwise = Presence{}) const
    {
        return value(QStringView(id), otherwise);
    }

    void setStateAt(qsizetype row, Presence state);
    // A user not listed, at the row lowerBound() gave.
    void insertAt(qsizetype row, QStringView id, Presence state);

    // The same blocks (a copy not changed since).
    bool isSharedWith(const PresenceTable& other) const { return d == other.d; }
    // The same users in the same order, whatever their states.
    bool sameUsers(const PresenceTable& other) const;
    bool operator==(const PresenceTable& other) const;

private:
    struct Data : QSharedData {
        QByteArray ids;
        QList<quint32> ends; // where each id ends in `ids`
        QByteArray states;   // a Presence each
    };

    qsizetype startOf(qsizetype row) const { return row == 0 ? 0 : qsizetype(d->ends.at(row - 1)); }
    qsizetype lowerBound(QByteArrayView utf8Id) const;

    QSharedDataPointer<Data> d;
};

} // namespace kq::live
