#pragma once

#include "live/QueueBoardModel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// The queues screen's live boards for its QML tests and pictures, without a feed: boards given
// in the feed's JSON form.
class QueuesFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::live::QueueBoardModel* boards READ boards CONSTANT)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    using QObject::QObject;

    kq::live::QueueBoardModel* boards() { return &m_boards; }
    QString picturesDir() const;
    QString scheme() const;

    // Every board anew, each keyed by its own id.
    Q_INVOKABLE void setBoards(const QVariantList& boards);
    Q_INVOKABLE void setBoard(const QVariantMap& board);
    Q_INVOKABLE void removeBoard(const QString& queueId);

private:
    kq::live::QueueBoardModel m_boards;
};
