#pragma once

#include "live/QueueBoard.h"

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QString>

namespace kq::live {

// The watched queues' live boards as a list a view can show: one row per queue, ordered by
// queue id. A board's change touches only its row (dataChanged), a new or ended board inserts or
// removes its row; boardChanged names the queue whichever it was.
class QueueBoardModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // Whether any board has a caller waiting (the queues screen's clock runs only then).
    Q_PROPERTY(bool anyoneWaiting READ anyoneWaiting NOTIFY anyoneWaitingChanged)

public:
    enum Role { QueueIdRole = Qt::UserRole + 1, NameRole, BoardRole, WaitingCountRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool hasBoard(const QString& queueId) const;
    // The queue's board; an empty one when there is none.
    Q_INVOKABLE kq::live::QueueBoard board(const QString& queueId) const;
    bool anyoneWaiting() const;

    const QMap<QString, QueueBoard>& boards() const { return m_boards; }
    // Keyed by the queue's id (the topic's, not whatever id the board carries). An equal board
    // changes nothing.
    void set(const QString& queueId, const QueueBoard& board);
    void remove(const QString& queueId);
    // Every board anew: rows change one by one when the queues stay the same, else the list
    // resets.
    void setAll(const QMap<QString, QueueBoard>& boards);

signals:
    void countChanged();
    void anyoneWaitingChanged();
    // The board of `queueId` came, changed or went.
    void boardChanged(const QString& queueId);

private:
    int rowOf(const QString& queueId) const;
    // Runs `change`, then tells of what it changed in the count and the waiting flag.
    template <class F> void changing(F change);

    QMap<QString, QueueBoard> m_boards;
};

} // namespace kq::live
