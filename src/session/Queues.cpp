/*
 * Loads the user's queue memberships, has the live feed watch exactly those queues' boards, and
 * merges the board data into the model rows and the total count of waiting callers. setQueues is
 * the one path that changes the list and always recomputes the rows. Every boardsChanged from Live
 * recomputes them too. An agent change updates the list at once, sends the request, undoes a
 * refused change when the row is still as it was set, then reloads. A counter of loads under way
 * backs the loading property.
 */
#include "session/Queues.h"

#include "data/API.h"
#include "data/Endpoints.h"
#include "data/Log.h"
#include "live/Live.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionBodies.h"
#include "session/SessionScope.h"

#include <QPointer>

#include <algorithm>

namespace kq {

Queues::Queues(SessionScope& scope, Live& live, QObject* parent)
    : ReportingFeature(scope, parent), m_live(live)
{
    // New or changed boards recompute the rows without a reload.
    connect(&m_live, &Live::boardsChanged, this, &Queues::refresh);
}

Queues::~Queues() = default;

QCoro::Task<> Queues::loadQueues()
{
    API* api = m_scope.api();
    if (!api)
        co_return;
    // loadingChanged fires only on 0→1 and 1→0, so overlapping loads signal once in each
    // direction.
    if (++m_loads == 1)
        emit loadingChanged();
    const auto answer = co_await scopedAnswer(
        m_scope, this, api->get<QList<QueueMembership>>(Endpoints::myQueues()));
    // The counter belongs to a destroyed object, so nothing is touched.
    if (answer.featureGone)
        co_return;
    if (--m_loads == 0)
        emit loadingChanged();
    // An answer for a user who has signed out since is dropped.
    if (answer.stale)
        co_return;
    // Here a 404 means "no queues", not an error, so it is neither logged nor kept.
    const bool none = answer.httpStatus() == 404;
    if (answer.failure && !none)
        log(QStringLiteral("api"), QStringLiteral("queues: ") + failureLogText(answer.failure),
            LogLevel::Error);
    if (none) {
        // No queues: the boards of the queues watched before go too.
        setQueues({});
        // The watched boards are emptied too, so no stale board feeds the counts.
        m_live.watchQueues({});
    } else if (const auto& loaded = answer.value) {
        setQueues(*loaded);
        QStringList ids;
        // The ids are read from m_queues after setQueues, which by then holds the loaded list.
        for (const QueueMembership& membership : std::as_const(m_queues))
            ids.append(membership.id);
        m_live.watchQueues(ids);
    }
}

Queues::AgentState Queues::agentState(const QueueMembership& membership) const
{
    // The membership's own flags are the fallback whenever there is no user, no board or no entry
    // for the user.
    const AgentState own{membership.loggedIn, membership.paused};
    const std::optional<Me> me = m_scope.me();
    if (!me)
        return own;
    const auto board = m_live.boards().constFind(membership.id);
    if (board == m_live.boards().cend())
        return own;
    const auto agent =
        std::find_if(board->agents.cbegin(), board->agents.cend(),
                     [&me](const live::QueueBoard::Agent& a) { return a.userId == me->id; });
    if (agent == board->agents.cend())
        return own;
    // Example: "paused" gives logged in and paused, and "logged_out" gives neither. Any other
    // state string counts as logged in and not paused.
    return {agent->state != QLatin1String("logged_out"), agent->state == QLatin1String("paused")};
}

QCoro::Task<> Queues::setQueueAgent(QueueMembership membership, std::optional<bool> loggedIn,
                                    std::optional<bool> paused)
{
    API* api = m_scope.api();
    if (!api)
        co_return;
    // Searches by id and returns -1 when the id is absent. It is called again after the await
    // because the list may have been replaced meanwhile.
    const auto indexOf = [this](const QString& id) {
        for (qsizetype i = 0; i < m_queues.size(); ++i)
            if (m_queues.at(i).id == id)
                return i;
        return qsizetype(-1);
    };
    std::optional<QueueMembership> before;
    std::optional<QueueMembership> changed;
    // For an unknown id nothing changes locally and the request is still sent; with no earlier
    // value, no undo is possible.
    if (const qsizetype index = indexOf(membership.id); index >= 0) {
        before = m_queues.at(index);
        QueueMembership local = *before;
        if (loggedIn) {
            local.loggedIn = *loggedIn;
            // Logging out also unpauses, but a paused flag passed in the same call is applied
            // afterwards and wins.
            if (!*loggedIn)
                local.paused = false;
        }
        if (paused)
            local.paused = *paused;
        changed = local;
        QList<QueueMembership> next = m_queues;
        next[index] = local;
        setQueues(next);
    }

    const auto answer = co_await scopedAnswer(
        m_scope, this,
        api->post(Endpoints::queueAgent(membership.id), SessionAgentBody{loggedIn, paused}));
    if (answer.featureGone || answer.stale)
        co_return;
    if (answer.failure) {
        // Undo what the server refused, unless a load has replaced it meanwhile, so a failing
        // reload cannot leave it standing.
        if (const qsizetype index = indexOf(membership.id);
            before && index >= 0 && m_queues.at(index) == *changed) {
            QList<QueueMembership> next = m_queues;
            next[index] = *before;
            setQueues(next);
        }
        report(answer.failureText());
    }
    // The reload runs after success and failure alike, so the list ends as the server holds it.
    co_await loadQueues();
}

void Queues::reload()
{
    [[maybe_unused]] auto task = loadQueues();
}

void Queues::setLoggedIn(const QString& queueId, bool loggedIn)
{
    startAgentChange(queueId, loggedIn, std::nullopt);
}

void Queues::setPaused(const QString& queueId, bool paused)
{
    startAgentChange(queueId, std::nullopt, paused);
}

void Queues::startAgentChange(const QString& queueId, std::optional<bool> loggedIn,
                              std::optional<bool> paused)
{
    QueueMembership membership;
    // Only the id is filled; setQueueAgent looks the membership up by id and sends only the id and
    // the flags.
    membership.id = queueId;
    // The task runs on by itself; it never throws.
    setQueueAgent(membership, loggedIn, paused);
}

QCoro::Task<> Queues::load()
{
    co_await loadQueues();
}

void Queues::reset()
{
    // Emptying through setQueues also refreshes the rows and emits queuesChanged.
    setQueues({});
    m_live.watchQueues({});
    clearError();
}

void Queues::setQueues(const QList<QueueMembership>& queues)
{
    // An equal list causes no refresh and no signal.
    if (queues == m_queues)
        return;
    m_queues = queues;
    refresh();
    emit queuesChanged();
}

void Queues::refresh()
{
    QList<QueueMembershipModel::Row> rows;
    qint64 waiting = 0;
    for (const QueueMembership& membership : std::as_const(m_queues)) {
        const auto board = m_live.boards().constFind(membership.id);
        // A board with nobody waiting counts 0, whatever the membership says.
        const qint64 count = board != m_live.boards().cend() ? qint64(board->waiting.size())
                                                             : membership.waiting.value_or(0);
        const AgentState state = agentState(membership);
        rows.append({membership, state.loggedIn, state.paused, count});
        waiting += count;
    }
    m_model.setRows(rows);
    // waitingCallerCountChanged fires only when the total actually changes.
    if (waiting != m_waiting) {
        m_waiting = waiting;
        emit waitingCallerCountChanged();
    }
}

} // namespace kq
