/*
 * Shows one PresenceTable as a flat list model, so a model row is the same as a table row and both
 * are ordered by user id. Whole replacements go through replace(), which swaps in the new table
 * and then either resets the model or signals only the listed rows. A change to one user goes
 * through set(). It either rewrites that row in place or inserts a row at its sorted position,
 * inside beginInsertRows and endInsertRows so views see the count change.
 */
#include "live/PresenceModel.h"

#include <utility>

namespace kq::live {

int PresenceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PresenceModel::data(const QModelIndex& index, int role) const
{
    // Only top-level indexes of this flat list are valid; anything else gives an empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case UserIdRole:
        return m_rows.idAt(index.row());
    case StateRole:
    case Qt::DisplayRole:
        return presenceText(m_rows.stateAt(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> PresenceModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {StateRole, "state"}};
}

QString PresenceModel::stateOf(const QString& userId) const
{
    const qsizetype row = m_rows.find(userId);
    return row < 0 ? QString() : presenceText(m_rows.stateAt(row));
}

void PresenceModel::setAll(const QMap<QString, Presence>& presence)
{
    replace(PresenceTable::from(presence), std::nullopt);
}

PresenceTable PresenceModel::replace(PresenceTable rows,
                                     const std::optional<QList<int>>& changedRows)
{
    // Without a row list, the swap sits inside a reset, because the users or their order may
    // differ.
    if (!changedRows) {
        beginResetModel();
        std::swap(m_rows, rows);
        endResetModel();
        return rows;
    }
    // With a row list, the table is swapped without begin or end calls, so the rows must be the
    // same users in the same order; the listed rows must be rows of the new table.
    std::swap(m_rows, rows);
    for (const int row : *changedRows) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {StateRole, Qt::DisplayRole});
    }
    // The swap leaves the table held before in `rows`, and the caller receives it.
    return rows;
}

void PresenceModel::set(const QString& userId, Presence state)
{
    if (const int row = int(m_rows.find(userId)); row >= 0) {
        // An unchanged state emits nothing.
        if (m_rows.stateAt(row) == state)
            return;
        m_rows.setStateAt(row, state);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {StateRole, Qt::DisplayRole});
        return;
    }
    // The sorted insertion point keeps rows in id order; for example, with rows "a" and "c", a new
    // "b" goes to row 1.
    const int row = int(m_rows.lowerBound(userId));
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insertAt(row, userId, state);
    endInsertRows();
}

} // namespace kq::live
