#include "live/Live.h"

#include "data/JsonReader.h"
#include "data/Log.h"
#include "live/ClientFrame.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QWebSocket>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <utility>

namespace kq {

namespace {

const QString category = QStringLiteral("live");

// Lets one coroutine wait until something it watches may have changed. Whoever changes it calls
// notify(), which resumes the waiter at once; a notify with nobody waiting is kept for the next
// wait. Waiters re-check their conditions in a loop, so spurious wake-ups are harmless.
class Wake {
public:
    struct Awaiter {
        Wake& wake;
        bool await_ready() const noexcept { return std::exchange(wake.m_pending, false); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wake.m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }
    void notify()
    {
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume(); // may destroy this Wake: nothing of it is touched afterwards
        else
            m_pending = true;
    }

private:
    std::coroutine_handle<> m_waiter;
    bool m_pending = false;
};

// One call of the connection provider, run apart from the coroutine that waits for it, so a stop
// need not wait for the provider and a late answer lands here, where nobody uses it any more.
struct Answer {
    bool done = false;
    std::optional<Live::Connection> connection;
    QString error;
    std::weak_ptr<Wake> wake;
};

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<> ask(Live::ConnectionProvider provider, std::chrono::seconds minValidity,
                  std::shared_ptr<Answer> answer)
{
    try {
        if (!provider)
            throw std::runtime_error("no connection provider");
        answer->connection = co_await provider(minValidity);
    } catch (...) {
        answer->error = describe(std::current_exception());
    }
    answer->done = true;
    if (auto wake = answer->wake.lock())
        wake->notify();
}

std::shared_ptr<Answer> startAsking(const Live::ConnectionProvider& provider,
                                    std::chrono::seconds minValidity,
                                    const std::shared_ptr<Wake>& wake)
{
    auto answer = std::make_shared<Answer>();
    answer->wake = wake;
    // The task finishes by itself; its result is in `answer`.
    [[maybe_unused]] auto task = ask(provider, minValidity, answer);
    return answer;
}

// Qt names the status of a refused upgrade only in its error text.
bool isTokenRefusal(const QString& error)
{
    static const QRegularExpression refused(QStringLiteral("status code: 40[13]\\b"));
    return refused.match(error).hasMatch();
}

// Whether a close came from the websocket layer on this side (a message too large, invalid
// UTF-8, a close frame with an invalid code) rather than from the server: those closes carry
// one of the layer's own reasons and one of the codes it uses for them.
bool closedHere(int code, const QString& reason)
{
    namespace P = QWebSocketProtocol;
    if (code != P::CloseCodeProtocolError && code != P::CloseCodeWrongDatatype &&
        code != P::CloseCodeTooMuchData)
        return false;
    static const char* const processor[] = {
        "Received Continuation frame, while there is nothing to continue.",
        "All data frames after the initial data frame must have opcode 0 (continuation).",
        "Received message is too big.",
        "Invalid UTF-8 code encountered.",
        "Payload of close frame is too small.",
        "Invalid close code %1 detected.",
        "Invalid opcode detected: %1",
    };
    static const char* const frame[] = {
        "Lengths smaller than 126 must be expressed as one byte.",
        "Highest bit of payload length is not 0.",
        "Lengths smaller than 65536 (2^16) must be expressed as 2 bytes.",
        "Maximum framesize exceeded.",
        "Rsv field is non-zero",
        "Used reserved opcode",
        "Control frame is larger than 125 bytes",
        "Control frames cannot be fragmented",
    };
    const auto matches = [&](const char* context, const char* text) {
        const QString own = QCoreApplication::translate(context, text);
        const qsizetype hole = own.indexOf(QLatin1String("%1"));
        if (hole < 0)
            return reason == own;
        return reason.startsWith(own.left(hole)) && reason.endsWith(own.mid(hole + 2));
    };
    return std::any_of(std::begin(processor), std::end(processor),
                       [&](const char* t) { return matches("QWebSocketDataProcessor", t); }) ||
           std::any_of(std::begin(frame), std::end(frame),
                       [&](const char* t) { return matches("QWebSocketFrame", t); });
}

QString seconds(std::chrono::seconds delay)
{
    return QStringLiteral("%1 s").arg(delay.count());
}

// Stores an unequal value and notifies; an equal one is stored silently.
template <class T> void assign(Live* live, T& member, const T& value, void (Live::*changed)())
{
    if (member == value)
        return;
    member = value;
    (live->*changed)();
}

// Replaces the record with `record`'s id, or appends `record` when the list has none.
template <class T> void upsertById(QList<T>& list, const T& record)
{
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const T& other) { return other.id == record.id; });
    if (it != list.end())
        *it = record;
    else
        list.append(record);
}

} // namespace

// One run of the connection loop, from start() to stop(). Once cancelled, the run's coroutines
// leave at their next check without touching Live: a later start() has a run of its own.
struct Live::Run {
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
    bool cancelled = false;
    // Live itself is being destroyed: not even the last log line.
    bool gone = false;
};

// One connection attempt and its socket. Kept in `m_task` after the connection ended, until the
// next attempt or stop(), for its close code.
struct Live::Attempt {
    QPointer<QWebSocket> socket;
    std::shared_ptr<Wake> runWake;
    std::shared_ptr<Wake> refreshWake = std::make_shared<Wake>();
    std::unique_ptr<LiveClock::Timer> upgradeTimer;
    std::deque<QByteArray> frames;
    bool open = false;
    bool ended = false;
    std::optional<QString> error;
    // The code of a close frame the server sent. Qt reports 1000 when none came; we report 0.
    int closeCode = 0;

    void fail(const QString& why)
    {
        if (!error)
            error = why;
        ended = true;
    }
};

Live::Live(ConnectionProvider connection, std::shared_ptr<LiveClock> clock, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_clock(std::move(clock))
{}

Live::~Live()
{
    if (m_run)
        m_run->gone = true;
    stop();
}

void Live::start()
{
    if (m_run)
        return;
    m_run = std::make_shared<Run>();
    // Runs until its run is cancelled; the frame frees itself then.
    [[maybe_unused]] auto task = run(m_run);
}

void Live::stop()
{
    auto run = std::exchange(m_run, nullptr);
    auto attempt = std::exchange(m_task, nullptr);
    if (run)
        run->cancelled = true;
    if (attempt)
        endAttempt(*attempt);
    // Wakes a pending wait at once; the loop sees the cancellation and leaves.
    if (run)
        run->wake->notify();
    setConnected(false);
}

QCoro::Task<> Live::run(std::shared_ptr<Run> run)
{
    auto delay = std::chrono::seconds(firstDelay);
    const auto clock = m_clock;
    while (!run->cancelled) {
        const std::optional<QString> error = co_await connect(run, delay);
        if (run->gone)
            co_return;
        if (error) {
            const int closeCode = m_task ? m_task->closeCode : 0;
            log(category, QStringLiteral("disconnected: %1 (close code %2), retry in %3")
                              .arg(*error)
                              .arg(closeCode)
                              .arg(seconds(delay)));
        }
        if (run->cancelled)
            co_return;
        setConnected(false);

        bool due = false;
        auto timer = clock->schedule(delay, [&due, wake = run->wake] {
            due = true;
            wake->notify();
        });
        while (!due && !run->cancelled)
            co_await run->wake->wait();
        timer.reset();
        delay = std::min(delay * 2, std::chrono::seconds(largestDelay));
    }
}

QCoro::Task<std::optional<QString>> Live::connect(std::shared_ptr<Run> run,
                                                  std::chrono::seconds& delay)
{
    auto answer = startAsking(m_connection, connectValidity, run->wake);
    while (!answer->done && !run->cancelled)
        co_await run->wake->wait();
    // A provider that answers after stop() opens nothing, and its token goes nowhere.
    if (run->cancelled)
        co_return std::nullopt;
    if (!answer->connection)
        co_return answer->error;

    QStringList sorted(m_topics.begin(), m_topics.end());
    sorted.sort();
    QStringList quoted;
    for (const QString& topic : sorted)
        quoted.append(QLatin1Char('"') + topic + QLatin1Char('"'));
    log(category, QStringLiteral("connecting %1, topics [%2]")
                      .arg(answer->connection->url.toString(), quoted.join(QStringLiteral(", "))));

    const auto attempt = open(run, *answer->connection);
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        attempt->fail(why);
        endAttempt(*attempt);
        return attempt->error;
    };

    // Qt drops frames sent before the upgrade completes, so nothing is sent until then.
    while (!attempt->open && !attempt->ended && !run->cancelled)
        co_await run->wake->wait();
    if (run->cancelled)
        co_return fail(QStringLiteral("stopped"));
    if (!attempt->open)
        co_return fail(QStringLiteral("the connection failed"));
    attempt->upgradeTimer.reset();

    for (const QString& topic : QSet<QString>(m_topics)) {
        try {
            send(live::ClientFrame::sub(topic), attempt->socket);
        } catch (const SendError& e) {
            co_return fail(QString::fromUtf8(e.what()));
        }
    }

    [[maybe_unused]] auto refresh = refreshToken(run, attempt, answer->connection->expiry);

    while (true) {
        if (run->cancelled)
            co_return fail(QStringLiteral("stopped"));
        if (!attempt->frames.empty()) {
            const QByteArray frame = std::move(attempt->frames.front());
            attempt->frames.pop_front();
            setConnected(true);
            try {
                handle(frame, attempt->socket);
            } catch (...) {
                co_return fail(describe(std::current_exception()));
            }
            // Only a frame that was handled without ending the connection proves the server
            // sound; one whose first frame is garbage keeps backing off.
            if (!run->cancelled)
                delay = firstDelay;
            continue;
        }
        if (attempt->ended)
            co_return fail(QStringLiteral("the connection was lost"));
        co_await run->wake->wait();
    }
}

std::shared_ptr<Live::Attempt> Live::open(const std::shared_ptr<Run>& run,
                                          const Connection& connection)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->runWake = run->wake;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(quint64(largestMessage));
    socket->setMaxAllowedIncomingFrameSize(quint64(largestMessage));
    attempt->socket = socket;
    // The ended socket of the previous attempt goes; the new one is the held one.
    if (auto previous = std::exchange(m_task, attempt); previous && previous->socket)
        previous->socket->deleteLater();

    // Raw pointer: the socket's connections die with it, and the attempt outlives neither.
    Attempt* a = attempt.get();
    QObject::connect(socket, &QWebSocket::connected, socket, [a] {
        a->open = true;
        a->runWake->notify();
    });
    // Text and binary messages go to one queue, so the order between them is kept.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [a](const QString& text) {
        a->frames.push_back(text.toUtf8());
        a->runWake->notify();
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [a](const QByteArray& bytes) {
                         a->frames.push_back(bytes);
                         a->runWake->notify();
                     });
    // Emitted when a close frame arrives, and when Qt closes the socket itself; our own closes
    // disconnect this first.
    QObject::connect(socket, &QWebSocket::aboutToClose, socket,
                     [a, socket] { a->closeCode = int(socket->closeCode()); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [this, a, socket] {
                         a->fail(socket->errorString());
                         if (isTokenRefusal(socket->errorString()))
                             emit upgradeRefused();
                         a->runWake->notify();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [a, socket] {
        if (socket->error() != QAbstractSocket::UnknownSocketError)
            a->fail(socket->errorString());
        else if (a->closeCode && closedHere(a->closeCode, socket->closeReason()))
            a->fail(QStringLiteral("closed by the client: ") + socket->closeReason() +
                    (a->closeCode == QWebSocketProtocol::CloseCodeTooMuchData
                         ? QStringLiteral(" (the limit is %1 bytes)").arg(largestMessage)
                         : QString()));
        else if (a->closeCode)
            a->fail(QStringLiteral("closed by the server") +
                    (socket->closeReason().isEmpty()
                         ? QString()
                         : QStringLiteral(": ") + socket->closeReason()));
        else
            a->fail(QStringLiteral("the connection was lost"));
        a->runWake->notify();
    });
    // Qt 6.4's websocket has no handshake timeout of its own.
    attempt->upgradeTimer = m_clock->schedule(upgradeTimeout, [a, socket] {
        a->fail(QStringLiteral("the upgrade timed out"));
        QObject::disconnect(socket, nullptr, socket, nullptr);
        socket->abort();
        a->runWake->notify();
    });

    QNetworkRequest request(connection.url);
    request.setRawHeader("Authorization", "Bearer " + connection.token.toUtf8());
    socket->open(request);
    return attempt;
}

void Live::endAttempt(Attempt& attempt)
{
    attempt.ended = true;
    attempt.upgradeTimer.reset();
    if (QWebSocket* socket = attempt.socket) {
        // Our own close is no news for the attempt.
        QObject::disconnect(socket, nullptr, socket, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        else if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
        // The socket lives on until the close handshake is over, or until Live goes.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
    attempt.refreshWake->notify();
}

QCoro::Task<> Live::refreshToken(std::shared_ptr<Run> run, std::shared_ptr<Attempt> attempt,
                                 QDateTime expiry)
{
    const auto clock = m_clock;
    const auto wake = attempt->refreshWake;
    const auto over = [&] { return attempt->ended || run->cancelled; };
    while (!over()) {
        const std::chrono::milliseconds left(clock->now().msecsTo(expiry));
        const auto wait =
            std::max<std::chrono::milliseconds>(shortestRefreshWait, left - refreshLead);
        bool due = false;
        auto timer = clock->schedule(wait, [&due, wake] {
            due = true;
            wake->notify();
        });
        while (!due && !over())
            co_await wake->wait();
        timer.reset();
        if (over())
            co_return;

        auto answer = startAsking(m_connection, refreshValidity, wake);
        while (!answer->done && !over())
            co_await wake->wait();
        // A provider that fails ends the refreshing, not the connection.
        if (over() || !answer->connection)
            co_return;
        expiry = answer->connection->expiry;
        try {
            send(live::ClientFrame::auth(answer->connection->token), attempt->socket);
        } catch (const SendError&) {
        }
    }
}

void Live::send(const QByteArray& frame, QWebSocket* socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        throw SendError("the socket is not open");
    const QString text = QString::fromUtf8(frame);
    if (socket->sendTextMessage(text) != text.toUtf8().size())
        throw SendError("the frame could not be sent");
}

QWebSocket* Live::openSocket() const
{
    if (!m_task || !m_task->socket || !m_task->open || m_task->ended)
        return nullptr;
    return m_task->socket;
}

void Live::sendTopicFrame(const QByteArray& frame)
{
    // A socket still upgrading sends the whole topic set once it is open; an ended one's
    // successor does. Either way nothing is lost by dropping the frame here.
    if (QWebSocket* socket = openSocket()) {
        try {
            send(frame, socket);
        } catch (const SendError&) {
        }
    }
}

void Live::subscribe(const QString& topic)
{
    if (m_topics.contains(topic))
        return;
    m_topics.insert(topic);
    if (!m_task)
        return;
    log(category, QStringLiteral("sub ") + topic);
    sendTopicFrame(live::ClientFrame::sub(topic));
}

void Live::unsubscribe(const QString& topic)
{
    if (!m_topics.remove(topic))
        return;
    if (!m_task)
        return;
    sendTopicFrame(live::ClientFrame::unsub(topic));
}

void Live::watchQueues(const QStringList& queueIds)
{
    QSet<QString> wanted;
    for (const QString& id : queueIds)
        wanted.insert(live::Topic::queue(id));
    for (const QString& topic : QSet<QString>(m_topics)) {
        const live::Topic parsed = live::Topic::parse(topic);
        if (parsed.kind != live::Topic::Kind::Queue || wanted.contains(topic))
            continue;
        m_topics.remove(topic);
        if (m_task)
            sendTopicFrame(live::ClientFrame::unsub(topic));
        m_boards.remove(parsed.id);
        emit boardsChanged();
    }
    for (const QString& topic : wanted)
        subscribe(topic);
}

void Live::follow(const std::optional<QString>& sipCallId)
{
    log(category, QStringLiteral("follow SIP call ") + sipCallId.value_or(QStringLiteral("none")));
    m_followedSipCallId = sipCallId;
    refreshFollow();
}

void Live::refreshFollow()
{
    std::optional<Call> target;
    if (m_followedSipCallId) {
        for (const Call& call : std::as_const(m_myCalls)) {
            // A call without legs of ours never matches, whatever its id.
            if (!call.myLegs)
                continue;
            const bool ours =
                std::any_of(call.myLegs->begin(), call.myLegs->end(), [&](const Call::MyLeg& leg) {
                    return leg.sipCallId == *m_followedSipCallId;
                });
            if (ours) {
                target = call;
                break;
            }
        }
    }

    // Both sides compare with the call followed so far; the topic set changes only when the
    // call or its conference does, so a topic the server refused stays out until then.
    const std::optional<QString> oldId =
        m_currentCall ? std::optional(m_currentCall->id) : std::nullopt;
    const std::optional<QString> newId = target ? std::optional(target->id) : std::nullopt;
    if (oldId != newId) {
        if (oldId)
            unsubscribe(live::Topic::call(*oldId));
        setCurrentLegs({});
        if (newId)
            subscribe(live::Topic::call(*newId));
    }
    const std::optional<QString> oldConference =
        m_currentCall ? m_currentCall->conferenceId : std::nullopt;
    const std::optional<QString> newConference = target ? target->conferenceId : std::nullopt;
    if (oldConference != newConference) {
        if (oldConference)
            unsubscribe(live::Topic::conference(*oldConference));
        setConference(std::nullopt);
        if (newConference)
            subscribe(live::Topic::conference(*newConference));
    }
    setCurrentCall(target);
}

void Live::handle(const QByteArray& bytes, QWebSocket* socket)
{
    // Not a valid envelope: throws, and the connection ends.
    const live::ServerFrame frame = live::ServerFrame::decode(bytes);
    const live::Envelope& envelope = frame.envelope();
    if (envelope.type == QLatin1String("ping")) {
        send(live::ClientFrame::pong(), socket);
        return;
    }
    if (envelope.type == QLatin1String("error")) {
        if (envelope.topic)
            m_topics.remove(*envelope.topic);
        return;
    }
    if (!envelope.topic || !(frame.isSnapshot() || frame.isDelta()))
        return;
    const live::Topic topic = frame.topic();
    if (topic.kind == live::Topic::Kind::Conference && frame.isDelta()) {
        applyConferenceDelta(frame);
        return;
    }

    // Decoded before the checks on the followed call and the topic's id, so a malformed
    // payload is reported even on a topic whose frames would be dropped anyway.
    std::optional<live::ServerFrame::Payload> payload;
    try {
        payload = frame.payload();
    } catch (const std::exception& e) {
        reportDecodeFailure(envelope, QString::fromUtf8(e.what()), bytes);
        return;
    }
    if (!payload)
        return;
    std::visit(
        [&]<class T>(const T& record) {
            if constexpr (std::is_same_v<T, live::PresenceSnapshot> ||
                          std::is_same_v<T, live::PresenceDelta> ||
                          std::is_same_v<T, live::MyCallsSnapshot> ||
                          std::is_same_v<T, live::MyCallsDelta>)
                apply(record);
            else if constexpr (std::is_same_v<T, live::ConferenceDelta>)
                return; // handled above
            else
                apply(record, topic);
        },
        *payload);
}

void Live::reportDecodeFailure(const live::Envelope& envelope, const QString& error,
                               const QByteArray& bytes)
{
    const QString where =
        envelope.type + QLatin1Char(' ') + envelope.topic.value_or(QStringLiteral("-"));
    // 300 bytes, not characters; a sequence cut at the end becomes U+FFFD.
    setLastDecodeError(where + QStringLiteral(": ") + error + QStringLiteral(" \u00B7 ") +
                       QString::fromUtf8(bytes.left(300)));
    log(category, QStringLiteral("decode ") + where + QStringLiteral(": ") + error,
        LogLevel::Error);
}

void Live::apply(const live::PresenceSnapshot& snapshot)
{
    QMap<QString, Presence> presence;
    for (auto it = snapshot.users.begin(); it != snapshot.users.end(); ++it)
        presence.insert(it.key(), it.value().state);
    setPresence(presence);
    QMap<QString, qint64> ringing;
    if (snapshot.groups) {
        for (auto it = snapshot.groups->begin(); it != snapshot.groups->end(); ++it)
            ringing.insert(it.key(), it.value().ringing);
    }
    setGroupsRinging(ringing);
}

void Live::apply(const live::PresenceDelta& delta)
{
    if (delta.userId && delta.state) {
        m_presence.insert(*delta.userId, *delta.state);
        emit presenceChanged();
    }
    if (delta.groupId && delta.ringing) {
        m_groupsRinging.insert(*delta.groupId, *delta.ringing);
        emit groupsRingingChanged();
    }
}

void Live::apply(const live::MyCallsSnapshot& snapshot)
{
    setMyCalls(snapshot.calls);
    refreshFollow();
}

void Live::apply(const live::MyCallsDelta& delta)
{
    if (delta.op == QLatin1String("upsert") && delta.call) {
        upsertById(m_myCalls, *delta.call);
        emit myCallsChanged();
    } else if (delta.op == QLatin1String("end") && delta.id) {
        m_myCalls.removeIf([&](const Call& call) { return call.id == *delta.id; });
        emit myCallsChanged();
    }
    refreshFollow();
}

bool Live::isFollowed(const live::Topic& topic) const
{
    return m_currentCall && topic.id == m_currentCall->id;
}

void Live::apply(const live::CallSnapshot& snapshot, const live::Topic& topic)
{
    if (isFollowed(topic))
        setCurrentLegs(snapshot.legs);
}

void Live::apply(const live::CallDelta& delta, const live::Topic& topic)
{
    if (!isFollowed(topic))
        return;
    if (delta.legId) {
        const auto it = std::find_if(m_currentLegs.begin(), m_currentLegs.end(),
                                     [&](const Leg& leg) { return leg.id == *delta.legId; });
        // A quality change names its leg; the op does not matter then.
        if (it != m_currentLegs.end()) {
            it->quality = delta.quality;
            emit currentLegsChanged();
            return;
        }
    }
    if (delta.op == QLatin1String("leg") && delta.leg) {
        upsertById(m_currentLegs, *delta.leg);
        emit currentLegsChanged();
    } else if (delta.op == QLatin1String("end")) {
        setCurrentLegs({});
    }
}

void Live::apply(const live::QueueBoard& board, const live::Topic& topic)
{
    // Keyed by the topic's id, not by whatever id the board carries.
    m_boards.insert(topic.id, board);
    emit boardsChanged();
}

void Live::apply(const live::QueueDelta& delta, const live::Topic& topic)
{
    if (delta.op == QLatin1String("board") && delta.board) {
        m_boards.insert(topic.id, *delta.board);
        emit boardsChanged();
    } else if (delta.op == QLatin1String("end")) {
        m_boards.remove(topic.id);
        emit boardsChanged();
    }
}

void Live::apply(const live::Conference& conference, const live::Topic& topic)
{
    if (topic.id == conference.id)
        setConference(conference);
}

void Live::applyConferenceDelta(const live::ServerFrame& frame)
{
    if (!m_conference)
        return;
    std::optional<live::ConferenceDelta> delta;
    try {
        if (auto payload = frame.payload())
            if (auto* d = std::get_if<live::ConferenceDelta>(&*payload))
                delta = *d;
    } catch (const std::exception&) {
    }
    if (!delta)
        return;

    // Changes go to a copy, so observers hear of it only when something really changed. The
    // topic's id is not compared: a delta applies to the conference held.
    Conference changed = *m_conference;
    auto& roster = changed.participants;
    const auto byId = [](const QString& id) {
        return [id](const Participant& p) { return p.id == id; };
    };
    if (delta->op == QLatin1String("join")) {
        if (!delta->participant)
            return;
        roster.removeIf(byId(delta->participant->id));
        roster.append(*delta->participant);
    } else if (delta->op == QLatin1String("leave")) {
        if (!delta->id)
            return;
        roster.removeIf(byId(*delta->id));
    } else if (delta->op == QLatin1String("talking") || delta->op == QLatin1String("mute")) {
        const bool talking = delta->op == QLatin1String("talking");
        const std::optional<bool> value = talking ? delta->talking : delta->muted;
        if (!delta->id || !value)
            return;
        const auto it = std::find_if(roster.begin(), roster.end(), byId(*delta->id));
        if (it == roster.end())
            return;
        (talking ? it->talking : it->muted) = *value;
    } else if (delta->op == QLatin1String("lock")) {
        if (!delta->locked)
            return;
        changed.locked = *delta->locked;
    } else if (delta->op == QLatin1String("end")) {
        setConference(std::nullopt);
        return;
    } else {
        return;
    }
    setConference(changed);
}

void Live::setConnected(bool connected)
{
    assign(this, m_connected, connected, &Live::connectedChanged);
}

void Live::setLastDecodeError(const std::optional<QString>& error)
{
    assign(this, m_lastDecodeError, error, &Live::lastDecodeErrorChanged);
}

void Live::setBoards(const QMap<QString, QueueBoard>& boards)
{
    assign(this, m_boards, boards, &Live::boardsChanged);
}

void Live::setPresence(const QMap<QString, Presence>& presence)
{
    assign(this, m_presence, presence, &Live::presenceChanged);
}

void Live::setGroupsRinging(const QMap<QString, qint64>& groupsRinging)
{
    assign(this, m_groupsRinging, groupsRinging, &Live::groupsRingingChanged);
}

void Live::setMyCalls(const QList<Call>& calls)
{
    assign(this, m_myCalls, calls, &Live::myCallsChanged);
}

void Live::setCurrentCall(const std::optional<Call>& call)
{
    assign(this, m_currentCall, call, &Live::currentCallChanged);
}

void Live::setCurrentLegs(const QList<Leg>& legs)
{
    assign(this, m_currentLegs, legs, &Live::currentLegsChanged);
}

void Live::setConference(const std::optional<Conference>& conference)
{
    assign(this, m_conference, conference, &Live::conferenceChanged);
}

} // namespace kq
