/*
 * Passes through only the source rows whose "inProgress" role is false, then cuts them at
 * `m_limit` by counting the finished rows above each one. Any change in the source or in the limit
 * re-runs the whole filter, because one inserted or finished row can move the cut for every row
 * below it. `count` follows the proxy's own row signals.
 */
#include "FinishedCalls.h"

namespace kq {

FinishedCalls::FinishedCalls(QObject* parent) : QSortFilterProxyModel(parent)
{
    // The base class has no signal for its row count, so each proxy signal that can change it also
    // announces `countChanged`.
    connect(this, &QAbstractItemModel::rowsInserted, this, &FinishedCalls::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &FinishedCalls::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &FinishedCalls::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &FinishedCalls::countChanged);
}

void FinishedCalls::setLimit(int limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    emit limitChanged();
    refilter();
}

void FinishedCalls::setSourceModel(QAbstractItemModel* source)
{
    if (QAbstractItemModel* previous = sourceModel())
        disconnect(previous, nullptr, this, nullptr);
    // A new source may number its roles differently, so the role is looked up again on first use.
    m_inProgressRole = -1;
    QSortFilterProxyModel::setSourceModel(source);
    if (!source)
        return;
    // After the proxy's own handling of each change, look at the cut again.
    connect(source, &QAbstractItemModel::rowsInserted, this, &FinishedCalls::refilter);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &FinishedCalls::refilter);
    connect(source, &QAbstractItemModel::rowsMoved, this, &FinishedCalls::refilter);
    connect(source, &QAbstractItemModel::dataChanged, this, &FinishedCalls::refilter);
    // A reset source may name its roles anew.
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        m_inProgressRole = -1;
        refilter();
    });
    refilter();
}

void FinishedCalls::refilter()
{
    invalidateRowsFilter();
}

int FinishedCalls::inProgressRole() const
{
    if (m_inProgressRole < 0 && sourceModel())
        m_inProgressRole = sourceModel()->roleNames().key("inProgress", -1);
    return m_inProgressRole;
}

bool FinishedCalls::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    const int role = inProgressRole();
    const auto finished = [&](int row) {
        // Without an "inProgress" role (-1), every row counts as finished.
        return role < 0 || !source->index(row, 0, sourceParent).data(role).toBool();
    };
    if (!finished(sourceRow))
        return false;
    if (m_limit < 0)
        return true;
    // Example with limit 2 and source rows finished, in progress, finished, finished: row 2 finds
    // 1 finished row above it and passes, row 3 finds 2 and is cut. The loop stops once the limit
    // is reached.
    int before = 0;
    for (int row = 0; row < sourceRow && before < m_limit; ++row)
        before += finished(row) ? 1 : 0;
    return before < m_limit;
}

} // namespace kq
