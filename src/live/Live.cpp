#include "live/Live.h"
#include "live/LiveLog.h"

#include "data/Disposal.h"
#include "data/JsonReader.h"
#include "data/Log.h"
#include "live/ClientFrame.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <utility>
#include <variant>

namespace kq {

namespace {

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

Live::Live(ConnectionProvider connection, std::shared_ptr<LiveClock> clock, QObject* parent)
    : QObject(parent), m_link(new LiveConnection(std::move(connection), std::move(clock), this)),
      m_presenceModel(new live::PresenceModel(this)), m_boardModel(new live::QueueBoardModel(this))
{
    m_link->setFrameHandler(
        [this](live::DecodedFrame& frame, live::LiveSocket* socket) { handle(frame, socket); });
    // A presence snapshot is compared with the presence it replaces where it is decoded. The
    // copy shares the map; it is let go there or taken back here, before anything changes it.
    m_link->setPreparer([this]() -> LiveConnection::Preparation {
        return [base = m_presence](live::DecodedFrame& frame) mutable {
            frame.preparePresence(std::exchange(base, {}));
        };
    });
    QObject::connect(m_link, &LiveConnection::connectedChanged, this, &Live::connectedChanged);
    QObject::connect(m_link, &LiveConnection::upgradeRefused, this, &Live::upgradeRefused);
}

Live::~Live()
{
    // The connection goes first, while the handler it calls is still whole.
    delete std::exchange(m_link, nullptr);
}

void Live::reset()
{
    follow(std::nullopt);
    watchQueues({});
    for (const QString& topic : QSet<QString>(topics()))
        if (topic != live::Topic::presence() && topic != live::Topic::myCalls())
            unsubscribe(topic);
    setLastDecodeError(std::nullopt);
    setPresence({});
    setGroupsRinging({});
    setMyCalls({});
    setCurrentCall(std::nullopt);
    setCurrentLegs({});
    setConference(std::nullopt);
    setBoards({});
}

void Live::watchQueues(const QStringList& queueIds)
{
    QSet<QString> wanted;
    for (const QString& id : queueIds)
        wanted.insert(live::Topic::queue(id));
    for (const QString& topic : QSet<QString>(topics())) {
        const live::Topic parsed = live::Topic::parse(topic);
        if (parsed.kind != live::Topic::Kind::Queue || wanted.contains(topic))
            continue;
        unsubscribe(topic);
        removeBoard(parsed.id);
    }
    for (const QString& topic : wanted)
        subscribe(topic);
}

void Live::follow(const std::optional<QString>& sipCallId)
{
    log(live::logCategory(),
        QStringLiteral("follow SIP call ") + sipCallId.value_or(QStringLiteral("none")));
    m_followedSipCallId = sipCallId;
    refreshFollow();
}

void Live::refreshFollow()
{
    std::optional<live::Call> target;
    if (m_followedSipCallId) {
        for (const live::Call& call : std::as_const(m_myCalls)) {
            // A call without legs of ours never matches, whatever its id.
            if (!call.myLegs)
                continue;
            const bool ours = std::any_of(call.myLegs->begin(), call.myLegs->end(),
                                          [&](const live::Call::MyLeg& leg) {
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

void Live::handle(const QByteArray& bytes, live::LiveSocket* socket)
{
    live::DecodedFrame decoded = live::DecodedFrame::decode(bytes);
    decoded.preparePresence(m_presence);
    handle(decoded, socket);
}

void Live::handle(live::DecodedFrame& decoded, live::LiveSocket* socket)
{
    // Not a valid envelope: throws, and the connection ends.
    if (decoded.envelopeError)
        std::rethrow_exception(decoded.envelopeError);
    const live::ServerFrame& frame = *decoded.frame;
    const live::Envelope& envelope = frame.envelope();
    if (envelope.type == QLatin1String("ping")) {
        send(live::ClientFrame::pong(), socket);
        return;
    }
    if (envelope.type == QLatin1String("error")) {
        if (envelope.topic)
            m_link->forget(*envelope.topic);
        return;
    }
    if (!envelope.topic || !(frame.isSnapshot() || frame.isDelta()))
        return;
    const live::Topic topic = frame.topic();
    if (topic.kind == live::Topic::Kind::Conference && frame.isDelta()) {
        applyConferenceDelta(decoded);
        return;
    }

    // Decoded before the checks on the followed call and the topic's id, so a malformed
    // payload is reported even on a topic whose frames would be dropped anyway.
    if (decoded.payloadError) {
        reportDecodeFailure(envelope, *decoded.payloadError, decoded.head);
        return;
    }
    const std::optional<live::ServerFrame::Payload>& payload = decoded.payload;
    if (!payload)
        return;
    std::visit(
        [&]<class T>(const T& record) {
            if constexpr (std::is_same_v<T, live::PresenceSnapshot>) {
                if (!decoded.presenceUpdate)
                    decoded.preparePresence(m_presence);
                apply(*decoded.presenceUpdate);
            } else if constexpr (std::is_same_v<T, live::PresenceDelta> ||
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
    // Bytes, not characters; a sequence cut at the end becomes U+FFFD.
    setLastDecodeError(where + QStringLiteral(": ") + error + QStringLiteral(" \u00B7 ") +
                       QString::fromUtf8(bytes.left(live::DecodedFrame::quotedBytes)));
    log(live::logCategory(), QStringLiteral("decode ") + where + QStringLiteral(": ") + error,
        LogLevel::Error);
}

void Live::apply(live::PresenceUpdate& update)
{
    // Prepared against another presence (a reset came between): not compared anew here, which
    // would walk every user on this thread; the list is reset instead, which costs a view its
    // rows on screen only.
    if (!update.base.isSharedWith(m_presence)) {
        update.unchanged = false;
        update.changedRows.reset();
    }
    // Whatever the base shares with the presence held goes with the old presence.
    QMap<QString, live::Presence> base = std::exchange(update.base, {});
    if (!update.unchanged) {
        QMap<QString, live::Presence> old = std::exchange(m_presence, std::move(update.presence));
        live::PresenceModel::Rows oldRows =
            m_presenceModel->replace(std::move(update.rows), update.changedRows);
        disposeApart(std::make_tuple(std::move(old), std::move(base), std::move(oldRows)));
        emit presenceChanged();
    }
    setGroupsRinging(update.groupsRinging);
}

void Live::apply(const live::PresenceDelta& delta)
{
    if (delta.userId && delta.state) {
        m_presence.insert(*delta.userId, *delta.state);
        m_presenceModel->set(*delta.userId, *delta.state);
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
        m_myCalls.removeIf([&](const live::Call& call) { return call.id == *delta.id; });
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
                                     [&](const live::Leg& leg) { return leg.id == *delta.legId; });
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
    setBoard(topic.id, board);
}

void Live::apply(const live::QueueDelta& delta, const live::Topic& topic)
{
    if (delta.op == QLatin1String("board") && delta.board)
        setBoard(topic.id, *delta.board);
    else if (delta.op == QLatin1String("end"))
        removeBoard(topic.id);
}

void Live::apply(const live::Conference& conference, const live::Topic& topic)
{
    if (topic.id == conference.id)
        setConference(conference);
}

void Live::applyConferenceDelta(const live::DecodedFrame& decoded)
{
    if (!m_conference || !decoded.payload)
        return;
    const auto* delta = std::get_if<live::ConferenceDelta>(&*decoded.payload);
    if (!delta)
        return;

    // Changes go to a copy, so observers hear of it only when something really changed. The
    // topic's id is not compared: a delta applies to the conference held.
    live::Conference changed = *m_conference;
    auto& roster = changed.participants;
    const auto byId = [](const QString& id) {
        return [id](const live::Participant& p) { return p.id == id; };
    };
    if (delta->op == QLatin1String("join")) {
        if (!delta->participant)
            return;
        roster.removeIf(byId(delta->participant->id));
        // A full roster takes nobody new; one who joins again still moves to the end.
        if (roster.size() >= live::Conference::maxParticipants)
            return;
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

void Live::setLastDecodeError(const std::optional<QString>& error)
{
    assign(this, m_lastDecodeError, error, &Live::lastDecodeErrorChanged);
}

void Live::setBoards(const QMap<QString, live::QueueBoard>& boards)
{
    if (m_boardModel->boards() == boards)
        return;
    m_boardModel->setAll(boards);
    emit boardsChanged();
}

// Every board frame and every dropped queue notifies, as the board count may be all a
// listener wants; the model's rows change only when a board does.
void Live::setBoard(const QString& queueId, const live::QueueBoard& board)
{
    m_boardModel->set(queueId, board);
    emit boardsChanged();
}

void Live::removeBoard(const QString& queueId)
{
    m_boardModel->remove(queueId);
    emit boardsChanged();
}

void Live::setPresence(const QMap<QString, live::Presence>& presence)
{
    if (m_presence == presence)
        return;
    m_presence = presence;
    m_presenceModel->setAll(presence);
    emit presenceChanged();
}

QList<live::GroupRinging> Live::groupsRingingList() const
{
    QList<live::GroupRinging> out;
    out.reserve(m_groupsRinging.size());
    for (auto it = m_groupsRinging.begin(); it != m_groupsRinging.end(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

void Live::setGroupsRinging(const QMap<QString, qint64>& groupsRinging)
{
    assign(this, m_groupsRinging, groupsRinging, &Live::groupsRingingChanged);
}

void Live::setMyCalls(const QList<live::Call>& calls)
{
    assign(this, m_myCalls, calls, &Live::myCallsChanged);
}

void Live::setCurrentCall(const std::optional<live::Call>& call)
{
    assign(this, m_currentCall, call, &Live::currentCallChanged);
}

void Live::setCurrentLegs(const QList<live::Leg>& legs)
{
    assign(this, m_currentLegs, legs, &Live::currentLegsChanged);
}

void Live::setConference(const std::optional<live::Conference>& conference)
{
    assign(this, m_conference, conference, &Live::conferenceChanged);
}

} // namespace kq
