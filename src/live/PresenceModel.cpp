#include "live/PresenceModel.h"

#include <algorithm>
#include <utility>

namespace kq::live {

PresenceModel::Rows PresenceModel::Rows::from(const QMap<QString, Presence>& presence)
{
    Rows rows;
    rows.ids = presence.keys();
    rows.states = presence.values();
    return rows;
}

qsizetype PresenceModel::Rows::find(const QString& userId) const
{
    const auto at = std::lower_bound(ids.cbegin(), ids.cend(), userId);
    return at != ids.cend() && *at == userId ? at - ids.cbegin() : -1;
}

int PresenceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.ids.size());
}

QVariant PresenceModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case UserIdRole:
        return m_rows.ids.at(index.row());
    case StateRole:
    case Qt::DisplayRole:
        return presenceText(m_rows.states.at(index.row()));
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
    return row < 0 ? QString() : presenceText(m_rows.states.at(row));
}

void PresenceModel::setAll(const QMap<QString, Presence>& presence)
{
    replace(Rows::from(presence), std::nullopt);
}

PresenceModel::Rows PresenceModel::replace(Rows rows, const std::optional<QList<int>>& changedRows)
{
    if (!changedRows) {
        beginResetModel();
        std::swap(m_rows, rows);
        endResetModel();
        return rows;
    }
    std::swap(m_rows, rows);
    for (const int row : *changedRows) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {StateRole, Qt::DisplayRole});
    }
    return rows;
}

void PresenceModel::set(const QString& userId, Presence state)
{
    QStringList& ids = m_rows.ids;
    const auto at = std::lower_bound(ids.begin(), ids.end(), userId);
    const int row = int(at - ids.begin());
    if (at != ids.end() && *at == userId) {
        if (m_rows.states.at(row) == state)
            return;
        m_rows.states[row] = state;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {StateRole, Qt::DisplayRole});
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    ids.insert(row, userId);
    m_rows.states.insert(row, state);
    endInsertRows();
}

} // namespace kq::live
