#include "live/PresenceModel.h"

#include <algorithm>
#include <utility>

namespace kq::live {

PresenceModel::Rows PresenceModel::Rows::from(const QMap<QString, Presence>& presence)
{
    Rows rows;
    rows.ids = presence.keys();
    rows.states.reserve(presence.size());
    for (auto it = presence.begin(); it != presence.end(); ++it)
        rows.states.insert(it.key(), it.value());
    return rows;
}

int PresenceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.ids.size());
}

QVariant PresenceModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& id = m_rows.ids.at(index.row());
    switch (role) {
    case UserIdRole:
        return id;
    case StateRole:
    case Qt::DisplayRole:
        return presenceText(m_rows.states.value(id));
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
    const auto it = m_rows.states.constFind(userId);
    return it == m_rows.states.constEnd() ? QString() : presenceText(*it);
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
        if (m_rows.states.value(userId) == state)
            return;
        m_rows.states.insert(userId, state);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {StateRole, Qt::DisplayRole});
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    ids.insert(row, userId);
    m_rows.states.insert(userId, state);
    endInsertRows();
}

} // namespace kq::live
