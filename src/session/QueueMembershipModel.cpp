/*
 * A flat list model of queue rows for QML. setRows hands each new list to replaceRows with the
 * membership id as key, so an unchanged set and order of ids updates rows in place, and any other
 * change resets the model.
 */
#include "session/QueueMembershipModel.h"

namespace kq {

void QueueMembershipModel::setRows(const QList<Row>& rows)
{
    replaceRows(m_rows, rows, [](const Row& row) { return row.membership.id; });
}

int QueueMembershipModel::rowCount(const QModelIndex& parent) const
{
    // Flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QueueMembershipModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes from other models, out-of-range rows and child indexes.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.membership.id;
    // The display role and NameRole give the same text.
    case Qt::DisplayRole:
    case NameRole:
        return row.membership.name;
    case LoggedInRole:
        return row.loggedIn;
    case PausedRole:
        return row.paused;
    case WaitingRole:
        return row.waiting;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueMembershipModel::roleNames() const
{
    return {{IdRole, "queueId"},
            {NameRole, "name"},
            {LoggedInRole, "loggedIn"},
            {PausedRole, "paused"},
            {WaitingRole, "waiting"}};
}

} // namespace kq
