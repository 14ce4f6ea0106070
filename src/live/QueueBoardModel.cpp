/*
 * Shows queue boards keyed by queue id as a list model whose row order is the map's key order, so
 * a queue's row is the number of keys before its id. Every change runs inside changing(). It
 * samples the board count and whether anyone waits before and after the change, and emits
 * countChanged or anyoneWaitingChanged only when one of them differs. boardChanged then names each
 * queue id that was touched.
 */
#include "live/QueueBoardModel.h"

#include <algorithm>

namespace kq::live {

int QueueBoardModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_boards.size());
}

QVariant QueueBoardModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // QMap iterators advance one step at a time, so reaching a row costs time linear in the row
    // number.
    const auto it = std::next(m_boards.cbegin(), index.row());
    switch (role) {
    case QueueIdRole:
        return it.key();
    case NameRole:
    case Qt::DisplayRole:
        return it->name;
    case BoardRole:
        return QVariant::fromValue(*it);
    case WaitingCountRole:
        return int(it->waiting.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueBoardModel::roleNames() const
{
    return {{QueueIdRole, "queueId"},
            {NameRole, "name"},
            {BoardRole, "board"},
            {WaitingCountRole, "waitingCount"}};
}

bool QueueBoardModel::hasBoard(const QString& queueId) const
{
    return m_boards.contains(queueId);
}

QueueBoard QueueBoardModel::board(const QString& queueId) const
{
    return m_boards.value(queueId);
}

bool QueueBoardModel::anyoneWaiting() const
{
    return std::any_of(m_boards.cbegin(), m_boards.cend(),
                       [](const QueueBoard& b) { return !b.waiting.isEmpty(); });
}

int QueueBoardModel::rowOf(const QString& queueId) const
{
    // The count of keys before queueId, which is its row or the row it would take; for example,
    // keys a and c give row 1 for b.
    return int(std::distance(m_boards.cbegin(), m_boards.lowerBound(queueId)));
}

template <class F> void QueueBoardModel::changing(F change)
{
    const qsizetype count = m_boards.size();
    // Both values are sampled before the change, so the signals fire only on a real difference.
    const bool waiting = anyoneWaiting();
    change();
    if (m_boards.size() != count)
        emit countChanged();
    if (anyoneWaiting() != waiting)
        emit anyoneWaitingChanged();
}

void QueueBoardModel::set(const QString& queueId, const QueueBoard& board)
{
    const auto it = m_boards.constFind(queueId);
    // An equal board changes nothing and emits nothing.
    if (it != m_boards.cend() && *it == board)
        return;
    changing([&] {
        // Read before the insert, so for a new id this is the row it will occupy.
        const int row = rowOf(queueId);
        if (it != m_boards.cend()) {
            m_boards.insert(queueId, board);
            // dataChanged with no roles listed means every role of the row may have changed.
            emit dataChanged(index(row), index(row));
        } else {
            beginInsertRows({}, row, row);
            m_boards.insert(queueId, board);
            endInsertRows();
        }
    });
    emit boardChanged(queueId);
}

void QueueBoardModel::remove(const QString& queueId)
{
    if (!m_boards.contains(queueId))
        return;
    changing([&] {
        const int row = rowOf(queueId);
        beginRemoveRows({}, row, row);
        m_boards.remove(queueId);
        endRemoveRows();
    });
    emit boardChanged(queueId);
}

void QueueBoardModel::setAll(const QMap<QString, QueueBoard>& boards)
{
    // A different key set resets the model. The same keys are updated board by board through
    // set(), which skips boards that are equal.
    if (boards.keys() != m_boards.keys()) {
        // Ids from both the old and the new set, each once, so removed, added and kept queues all
        // get boardChanged after the reset.
        QStringList touched = m_boards.keys() + boards.keys();
        touched.removeDuplicates();
        changing([&] {
            beginResetModel();
            m_boards = boards;
            endResetModel();
        });
        for (const QString& id : std::as_const(touched))
            emit boardChanged(id);
        return;
    }
    for (auto it = boards.cbegin(); it != boards.cend(); ++it)
        set(it.key(), it.value());
}

} // namespace kq::live
