#pragma once

#include "live/QueueBoard.h"
#include "live/QueueBoardModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq {

// One queue's board out of Live.boards, for a card that shows it: changes when that board comes,
// changes or goes, and not when another queue's does.
class QueueBoardWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::live::QueueBoardModel* boards READ boards WRITE setBoards NOTIFY boardsChanged)
    Q_PROPERTY(QString queueId READ queueId WRITE setQueueId NOTIFY queueIdChanged)
    Q_PROPERTY(bool hasBoard READ hasBoard NOTIFY boardChanged)
    Q_PROPERTY(kq::live::QueueBoard board READ board NOTIFY boardChanged)

public:
    using QObject::QObject;

    live::QueueBoardModel* boards() const { return m_boards; }
    void setBoards(live::QueueBoardModel* boards);
    const QString& queueId() const { return m_queueId; }
    void setQueueId(const QString& queueId);
    bool hasBoard() const { return m_hasBoard; }
    const live::QueueBoard& board() const { return m_board; }

signals:
    void boardsChanged();
    void queueIdChanged();
    void boardChanged();

private:
    void reread();

    QPointer<live::QueueBoardModel> m_boards;
    QString m_queueId;
    bool m_hasBoard = false;
    live::QueueBoard m_board;
};

} // namespace kq
