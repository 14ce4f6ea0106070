#pragma once

#include "telephony/PhoneContacts.h"

#include <QAbstractListModel>
#include <QList>

namespace kq {

// PhoneContacts' people as a list views show: one row per person, in the contacts' order.
// A reload that changes the list resets it. Main thread.
class PhoneContactsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, NumbersRole, ThumbnailRole, HasThumbnailRole };
    Q_ENUM(Role)

    explicit PhoneContactsModel(const PhoneContacts& contacts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<PhoneContactsPerson> m_people; // shares the contacts' list until it changes
};

} // namespace kq
