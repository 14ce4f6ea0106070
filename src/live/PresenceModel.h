#pragma once

#include "live/Presence.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMap>
#include <QStringList>

namespace kq::live {

// The company's live presence as a list a view can show: one row per user, ordered by user id.
// A user's change touches only that user's row (dataChanged), so a large company whose presence
// changes often redraws one row at a time; a snapshot resets the list.
class PresenceModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { UserIdRole = Qt::UserRole + 1, StateRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The state's text ("idle", "busy", ...) of one user; empty for a user not listed.
    Q_INVOKABLE QString stateOf(const QString& userId) const;

    // Every user anew.
    void setAll(const QMap<QString, Presence>& presence);
    // One user's state: that row changes, or a row is inserted in order.
    void set(const QString& userId, Presence state);

private:
    QStringList m_ids; // sorted
    QHash<QString, Presence> m_states;
};

} // namespace kq::live
