#pragma once

#include "live/QueueBoardModel.h"
#include "session/QueueMembershipModel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// The queues screen's models for its QML tests and pictures, the classes the app gives it, without
// a server or a feed: the session's membership rows, and boards given in the feed's JSON form.
class QueuesFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::live::QueueBoardModel* boards READ boards CONSTANT)
    Q_PROPERTY(kq::QueueMembershipModel* memberships READ memberships CONSTANT)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    using QObject::QObject;

    kq::live::QueueBoardModel* boards() { return &m_boards; }
    kq::QueueMembershipModel* memberships() { return &m_memberships; }
    QString picturesDir() const;
    QString scheme() const;

    // Every board anew, each keyed by its own id.
    Q_INVOKABLE void setBoards(const QVariantList& boards);
    Q_INVOKABLE void setBoard(const QVariantMap& board);
    Q_INVOKABLE void removeBoard(const QString& queueId);
    // Rows {id, name, loggedIn, paused, waiting} in order, as the session sets them.
    Q_INVOKABLE void setMemberships(const QVariantList& rows);
    // One row's agent state changes, as when the server answered a change.
    Q_INVOKABLE void setAgentState(const QString& queueId, bool loggedIn, bool paused);

private:
    kq::live::QueueBoardModel m_boards;
    kq::QueueMembershipModel m_memberships;
};
