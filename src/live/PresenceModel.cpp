#include "live/PresenceModel.h"

#include <algorithm>

namespace kq::live {

int PresenceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant PresenceModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& id = m_ids.at(index.row());
    switch (role) {
    case UserIdRole:
        return id;
    case StateRole:
    case Qt::DisplayRole:
        return presenceText(m_states.value(id));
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
    const auto it = m_states.constFind(userId);
    return it == m_states.constEnd() ? QString() : presenceText(*it);
}

void PresenceModel::setAll(const QMap<QString, Presence>& presence)
{
    beginResetModel();
    m_ids = presence.keys();
    m_states.clear();
    m_states.reserve(presence.size());
    for (auto it = presence.begin(); it != presence.end(); ++it)
        m_states.insert(it.key(), it.value());
    endResetModel();
}

void PresenceModel::set(const QString& userId, Presence state)
{
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), userId);
    const int row = int(at - m_ids.begin());
    if (at != m_ids.end() && *at == userId) {
        if (m_states.value(userId) == state)
            return;
        m_states.insert(userId, state);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {StateRole, Qt::DisplayRole});
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    m_ids.insert(row, userId);
    m_states.insert(userId, state);
    endInsertRows();
}

} // namespace kq::live
