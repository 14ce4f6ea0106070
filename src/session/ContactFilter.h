#pragma once

#include "telephony/PhoneContacts.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

namespace kq {

// The address-book contacts that match the directory's search, in the address book's order:
// by name (ignoring case and accents), or by number once the query holds at least three
// digits (the digits of a number contain the query's digits, so "030-12" finds "030 1234").
// At most `limit` rows, also for an empty query, so a large address book stays cheap to show.
class ContactFilter : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(kq::PhoneContacts* contacts READ contacts WRITE setContacts NOTIFY contactsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        NumbersRole,
        // The first number, and " +N" for N further numbers.
        SubtitleRole,
        ThumbnailRole,
        HasThumbnailRole,
    };
    Q_ENUM(Role)

    static constexpr int limit = 300;

    explicit ContactFilter(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    PhoneContacts* contacts() const { return m_contacts; }
    void setContacts(PhoneContacts* contacts);
    // The people searched, for a filter without a PhoneContacts (tests, benchmarks).
    void setPeople(const QList<PhoneContactsPerson>& people);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int count() const { return int(m_rows.size()); }
    const PhoneContactsPerson& personAt(int row) const { return m_rows.at(row); }

    // Whether one contact passes a query (as typed).
    static bool matches(const PhoneContactsPerson& person, const QString& query);

signals:
    void contactsChanged();
    void queryChanged();
    void countChanged();

private:
    void refilter();

    QPointer<PhoneContacts> m_contacts;
    QList<PhoneContactsPerson> m_people;
    QString m_query;
    QList<PhoneContactsPerson> m_rows;
};

} // namespace kq
