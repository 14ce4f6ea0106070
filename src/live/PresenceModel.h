#pragma once

#include "live/Presence.h"
#include "live/PresenceTable.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <optional>

namespace kq::live {

// The company's live presence as a list a view can show: one row per user, ordered by user id.
// A user's change touches only that user's row (dataChanged), so a large company whose presence
// changes often redraws one row at a time; a snapshot that keeps the users and changes few of
// them does the same, any other snapshot resets the list. Its rows are the feed's presence
// itself: nothing else keeps a copy.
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

    const PresenceTable& table() const { return m_rows; }
    // Every user anew.
    void setAll(const QMap<QString, Presence>& presence);
    // Swaps in `rows` (built wherever is convenient: the feed builds them off the main thread)
    // and hands back the rows held so far. With `changedRows` (the users are the same, in the
    // same order) only those rows change; without, the list resets.
    PresenceTable replace(PresenceTable rows, const std::optional<QList<int>>& changedRows);
    // One user's state: that row changes, or a row is inserted in order.
    void set(const QString& userId, Presence state);

private:
    PresenceTable m_rows;
};

} // namespace kq::live
