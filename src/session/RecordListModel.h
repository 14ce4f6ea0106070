#pragma once

#include <QAbstractListModel>
#include <QList>

namespace kq {

// Base of the session's list models over records with an id. A new list that keeps the same
// ids in the same order changes only the rows that differ (one dataChanged each), so a view
// keeps its scroll position and expanded rows; any other change resets the model.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <class T, class Id> void replaceRows(QList<T>& held, const QList<T>& next, Id idOf)
    {
        bool sameIds = held.size() == next.size();
        for (qsizetype i = 0; sameIds && i < held.size(); ++i)
            sameIds = idOf(held.at(i)) == idOf(next.at(i));
        if (!sameIds) {
            beginResetModel();
            held = next;
            endResetModel();
            return;
        }
        for (qsizetype i = 0; i < held.size(); ++i) {
            if (held.at(i) == next.at(i))
                continue;
            held[i] = next.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
};

} // namespace kq
