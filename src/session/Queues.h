#pragma once

#include "data/QueueMembership.h"
#include "session/QueueMembershipModel.h"
#include "session/ReportingFeature.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <climits>
#include <optional>

namespace kq {

class Live;

// The call-center queues the user is an agent in: the memberships from the server, the live
// boards of exactly those queues, the user's agent state in each, and the callers waiting in
// all of them. Main thread only.
class Queues : public kq::ReportingFeature { // qualified for the QML type registrar
    Q_OBJECT
    Q_PROPERTY(kq::QueueMembershipModel* memberships READ memberships CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasQueues READ hasQueues NOTIFY queuesChanged)
    Q_PROPERTY(int waitingCallerCount READ waitingCallerBadge NOTIFY waitingCallerCountChanged)

public:
    struct AgentState {
        bool loggedIn = false;
        bool paused = false;
        bool operator==(const AgentState&) const = default;
    };

    Queues(SessionScope& scope, Live& live, QObject* parent = nullptr);
    ~Queues() override;

    // The memberships in the server's order; changes notify queuesChanged.
    const QList<QueueMembership>& queues() const { return m_queues; }
    QueueMembershipModel* memberships() { return &m_model; }
    bool hasQueues() const { return !m_queues.isEmpty(); }
    bool loading() const { return m_loads > 0; }
    qint64 waitingCallerCount() const { return m_waiting; }
    // The same for a badge.
    int waitingCallerBadge() const { return int(std::min<qint64>(m_waiting, INT_MAX)); }

    // Reads the memberships and has the live feed watch exactly their boards. A 404 means the
    // user is in no queue: the list and the watched boards are emptied, silently. Other
    // failures are logged ("queues: ...") and leave the list as it was. Never throws.
    QCoro::Task<> loadQueues();
    // The user's state in a queue: from the user's entry on its live board when there is one
    // ("logged_out": out; exactly "paused": paused), else the membership's own flags.
    AgentState agentState(const QueueMembership& membership) const;
    // Changes the local membership at once (logging out also unpauses), sends the change, then
    // reloads. A refused change is undone before the reload and reported through `failed`.
    // An absent flag is left as it is. Never throws.
    QCoro::Task<> setQueueAgent(QueueMembership membership, std::optional<bool> loggedIn,
                                std::optional<bool> paused);
    // For the queue cards: the same, for the queue with that id.
    Q_INVOKABLE void setLoggedIn(const QString& queueId, bool loggedIn);
    Q_INVOKABLE void setPaused(const QString& queueId, bool paused);
    // For the queues screen: loadQueues(), started and left to run.
    Q_INVOKABLE void reload();

    // Sign-out and reset: no memberships, no watched boards, no error.
    void reset() override;
    // The set-up after sign-in: loadQueues().
    QCoro::Task<> load() override;
    // Recomputes the rows and the waiting count from the memberships and the boards; the
    // session calls it when the signed-in user changes (the boards are followed here).
    void refresh();

signals:
    void queuesChanged();
    void loadingChanged();
    void waitingCallerCountChanged();

private:
    void setQueues(const QList<QueueMembership>& queues);
    void startAgentChange(const QString& queueId, std::optional<bool> loggedIn,
                          std::optional<bool> paused);

    Live& m_live;
    QList<QueueMembership> m_queues;
    QueueMembershipModel m_model;
    int m_loads = 0;
    qint64 m_waiting = 0;
};

} // namespace kq
