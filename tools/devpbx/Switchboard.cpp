/*
 * Mirrors the SIP edge's events into the dev PBX. report() takes an event's field list (register,
 * invite, forward, reply, final, cancel, bye, hold, resume, ack, refer) and keeps a table of calls
 * keyed by SIP Call-ID. Each change to a call that involves the signed-in user is published with
 * its two legs to the live feed, and the presence of the numbers it touches is updated. finish()
 * removes a call, appends it to the company's call log, and for a conference call removes its far
 * end and ends a conference left with no calls. Until attach() runs, companyChanged pushes no
 * routes and presence ignores calls and registrations.
 */
#include "devpbx/Switchboard.h"

#include "devpbx/DevPbx.h"

#include <QJsonArray>
#include <QTimer>
#include <QUuid>

namespace kq::devpbx {

namespace {

// ISO 8601 in UTC with milliseconds, the form of every timestamp this code writes to the log and
// the live feed.
QString text(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The figures a media server would measure on a clean loopback call.
QJsonObject goodQuality()
{
    return {{QStringLiteral("level"), QStringLiteral("good")},
            {QStringLiteral("mos"), 4.4},
            {QStringLiteral("jitterMs"), 1.5},
            {QStringLiteral("lossPct"), 0.0},
            {QStringLiteral("rttMs"), 0.8}};
}

// The number a forwarding target rings: a user's or group's extension, an external number, or
// the voicemail system. Empty for a target that does not ring anywhere.
QString routeOf(const Company& company, const QJsonObject& target)
{
    // Example: {type: "external", number: "+15551234"} gives that number, and a voicemail target
    // gives the voicemail user.
    const QString type = target.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("external"))
        return target.value(QStringLiteral("number")).toString();
    if (type == QLatin1String("voicemail"))
        return Switchboard::voicemailUser();
    // Any other type is looked up by id in users, then groups, then flows, and the first list that
    // has the id supplies the extension; the type itself is not checked.
    const QString id = target.value(QStringLiteral("id")).toString();
    for (const QString& list :
         {QStringLiteral("users"), QStringLiteral("groups"), QStringLiteral("flows")}) {
        if (const auto found = company.find(list, id))
            return found->value(QStringLiteral("extension")).toString();
    }
    return {};
}

} // namespace

Switchboard::Switchboard(DevPbx& pbx) : m_pbx(pbx) {}

QDateTime Switchboard::now() const
{
    return m_pbx.now();
}

// The new edge starts with no routes recorded, so the companyChanged that follows sends it the
// full table.
void Switchboard::attach(Edge edge)
{
    m_edge = std::move(edge);
    m_attached = true;
    m_routes.clear();
    companyChanged();
}

QHash<QString, QString> Switchboard::routes() const
{
    // The table has, for each user with an extension, "known::<ext>", "dnd::<ext>" when dnd is on,
    // "always", "busy" and "offline" keys for targets that ring somewhere, and "noanswer" with
    // "noanswerS" for the delay.
    QHash<QString, QString> routes;
    const Company& company = m_pbx.company();
    for (const QJsonValue& value : company.list(QStringLiteral("users"))) {
        const QJsonObject user = value.toObject();
        const QString number = user.value(QStringLiteral("extension")).toString();
        if (number.isEmpty())
            continue;
        routes.insert(QStringLiteral("known::") + number, QStringLiteral("1"));
        if (user.value(QStringLiteral("dnd")).toBool())
            routes.insert(QStringLiteral("dnd::") + number, QStringLiteral("1"));
        const QJsonObject rules = user.value(QStringLiteral("forwarding")).toObject();
        for (const auto& [key, kind] : {std::pair("always", "always"), std::pair("busy", "busy"),
                                        std::pair("offline", "offline")}) {
            const QString to = routeOf(company, rules.value(QLatin1String(key)).toObject());
            if (!to.isEmpty())
                routes.insert(QLatin1String(kind) + QStringLiteral("::") + number, to);
        }
        const QJsonObject noAnswer = rules.value(QStringLiteral("noAnswer")).toObject();
        const QString to = routeOf(company, noAnswer.value(QStringLiteral("target")).toObject());
        if (!to.isEmpty()) {
            routes.insert(QStringLiteral("noanswer::") + number, to);
            // The delay defaults to 20 seconds and is raised to at least 1, so an afterS of 0 or
            // -5 gives "1". It is only written when the target rings somewhere.
            routes.insert(QStringLiteral("noanswerS::") + number,
                          QString::number(qMax<qint64>(
                              1, noAnswer.value(QStringLiteral("afterS")).toInteger(20))));
        }
    }
    return routes;
}

// Only differences reach the edge. A key that disappeared is cleared with an empty value, and a
// new or changed key is set; unchanged keys are not resent. m_routes then records what the edge
// holds.
void Switchboard::companyChanged()
{
    if (!m_attached)
        return;
    const QHash<QString, QString> wanted = routes();
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it)
        if (!wanted.contains(it.key()) && m_edge.setRoute)
            m_edge.setRoute(it.key(), QString());
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        if (m_routes.value(it.key()) != it.value() && m_edge.setRoute)
            m_edge.setRoute(it.key(), it.value());
    m_routes = wanted;
    // A dnd toggle changes presence as well, so every user's state is republished.
    refreshAllPresence();
}

QString Switchboard::myNumber() const
{
    return m_pbx.company().me().value(QStringLiteral("extension")).toString();
}

QString Switchboard::userIdOf(const QString& number) const
{
    if (number.isEmpty())
        return {};
    for (const QJsonValue& value : m_pbx.company().list(QStringLiteral("users"))) {
        const QJsonObject user = value.toObject();
        if (user.value(QStringLiteral("extension")).toString() == number)
            return user.value(QStringLiteral("id")).toString();
    }
    return {};
}

// A number that belongs to a user is named from the directory, overriding the name the caller
// sent. Other numbers keep the given display name, and an empty name is left out.
QJsonObject Switchboard::party(const QString& number, const QString& displayName) const
{
    QJsonObject party{{QStringLiteral("number"), number}};
    const QString userId = userIdOf(number);
    const QString name =
        userId.isEmpty() ? displayName
                         : m_pbx.company().user(userId).value(QStringLiteral("name")).toString();
    if (!name.isEmpty())
        party.insert(QStringLiteral("name"), name);
    if (!userId.isEmpty())
        party.insert(QStringLiteral("userId"), userId);
    return party;
}

// Precedence: a call beats dnd, dnd beats offline, otherwise idle. A user who placed a call, or
// whose number is the target of a call no longer ringing, is busy; a target still being rung is
// ringing. Before attach, calls and registrations are ignored, so the result is only dnd or idle.
QString Switchboard::presenceOf(const QString& userId) const
{
    const QJsonObject user = m_pbx.company().user(userId);
    const QString number = user.value(QStringLiteral("extension")).toString();
    if (m_attached) {
        for (const Call& call : m_calls) {
            const bool answering = call.target == number;
            if (call.from == number || (answering && call.state != QLatin1String("ringing")))
                return QStringLiteral("busy");
            if (answering)
                return QStringLiteral("ringing");
        }
    }
    if (user.value(QStringLiteral("dnd")).toBool())
        return QStringLiteral("dnd");
    if (m_attached && !m_registered.contains(number))
        return QStringLiteral("offline");
    return QStringLiteral("idle");
}

// Presence is written only where it differs from the live feed, so refreshing unchanged users
// sends nothing. Numbers without a user, such as external ones or voicemail, are skipped.
void Switchboard::refreshPresence(const QStringList& numbers)
{
    for (const QString& number : numbers) {
        const QString userId = userIdOf(number);
        if (!userId.isEmpty() && m_pbx.live().presence().value(userId).toObject().value(
                                     QStringLiteral("state")) != presenceOf(userId))
            m_pbx.live().setPresence(userId, presenceOf(userId));
    }
}

// Unlike refreshPresence, this sets every user's state without comparing.
void Switchboard::refreshAllPresence()
{
    for (const QJsonValue& value : m_pbx.company().list(QStringLiteral("users"))) {
        const QString userId = value.toObject().value(QStringLiteral("id")).toString();
        m_pbx.live().setPresence(userId, presenceOf(userId));
    }
}

// f[0] names the event and f[1] carries the identifier: the registering user for register, the SIP
// Call-ID otherwise.
void Switchboard::report(const QStringList& f)
{
    const QString kind = f.value(0);
    if (kind == QLatin1String("register")) {
        registered(f.value(1), f.value(2).toInt(), f.value(3).toLongLong());
        return;
    }
    if (kind == QLatin1String("invite")) {
        invite(f);
        return;
    }
    Call* current = call(f.value(1));
    // Events for a Call-ID not in the table are dropped, so anything arriving after finish does
    // nothing.
    if (!current)
        return;
    if (kind == QLatin1String("forward")) {
        forward(*current, f.value(2));
    } else if (kind == QLatin1String("reply")) {
        reply(*current, f.value(2).toInt(), f.value(3));
    } else if (kind == QLatin1String("final")) {
        failed(f.value(1), f.value(2).toInt());
    } else if (kind == QLatin1String("cancel")) {
        finish(f.value(1), QStringLiteral("missed"));
    } else if (kind == QLatin1String("bye")) {
        // A call that saw a REFER is logged as transferred rather than answered.
        finish(f.value(1),
               current->transferred ? QStringLiteral("transferred") : QStringLiteral("answered"));
    } else if (kind == QLatin1String("hold") || kind == QLatin1String("resume")) {
        // Hold and resume before the answer are ignored, so a ringing call never shows as held.
        if (current->answer.isValid()) {
            current->state = kind == QLatin1String("hold") ? QStringLiteral("held")
                                                           : QStringLiteral("connected");
            publish(*current);
        }
    } else if (kind == QLatin1String("ack")) {
        // An ACK counts only once the call is answered. A hang-up requested before the ACK arrived
        // is carried out now.
        current->acknowledged = current->answer.isValid();
        if (current->acknowledged && current->hangUpPending)
            endDialog(*current);
    } else if (kind == QLatin1String("refer")) {
        current->transferred = true;
    }
}

// The pointer points into the table and becomes invalid once finish erases that call.
Switchboard::Call* Switchboard::call(const QString& sipCallId)
{
    const auto it = m_calls.find(sipCallId);
    return it == m_calls.end() ? nullptr : &*it;
}

std::optional<QString> Switchboard::callIdOf(const QString& sipCallId) const
{
    const auto it = m_calls.constFind(sipCallId);
    if (it == m_calls.cend())
        return std::nullopt;
    return it->id;
}

bool Switchboard::involvesMe(const Call& call) const
{
    // With no extension for the signed-in user, nothing involves them, and publish sends nothing.
    const QString mine = myNumber();
    return !mine.isEmpty() && (call.from == mine || call.to == mine || call.target == mine);
}

void Switchboard::registered(const QString& user, int contacts, qint64 expires)
{
    // Zero contacts unregisters at once. Otherwise, a value above 1000000000 is read as seconds
    // since 1970, and a smaller one as seconds from now; 0 or less means one hour. For example,
    // expires 300 gives now plus five minutes.
    if (contacts <= 0) {
        m_registered.remove(user);
    } else {
        // Kamailio gives the contact's expiry as a time, a relative value in some versions.
        const QDateTime until = expires > 1000000000
                                    ? QDateTime::fromSecsSinceEpoch(expires, Qt::UTC)
                                    : now().addSecs(expires > 0 ? expires : 3600);
        m_registered.insert(user, until);
        // Gone offline unless the device registers again before then.
        QTimer::singleShot(qMax<qint64>(0, now().msecsTo(until)) + 1000, this, [this, user] {
            const auto it = m_registered.constFind(user);
            if (it != m_registered.cend() && *it <= now()) {
                m_registered.remove(user);
                refreshPresence({user});
            }
        });
    }
    refreshPresence({user});
}

// f[2] is the caller, f[3] the callee, and f[4] the From tag. Everything from f[5] on is rejoined
// with '|' as the display name. An INVITE for a Call-ID already in the table is ignored.
void Switchboard::invite(const QStringList& f)
{
    const QString sipCallId = f.value(1);
    if (sipCallId.isEmpty() || m_calls.contains(sipCallId))
        return;
    Call call;
    // The public id is a running serial plus 8 characters of a fresh UUID, for example
    // "sip-3-1a2b3c4d". The live feed and the log use this id, while the table stays keyed by SIP
    // Call-ID.
    call.id = QStringLiteral("sip-%1-%2")
                  .arg(++m_serial)
                  .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    call.sipCallId = sipCallId;
    call.from = f.value(2);
    call.to = f.value(3);
    // target starts as the dialled number and moves with each forward, while to keeps the
    // original.
    call.target = call.to;
    call.fromTag = f.value(4);
    call.fromName = f.mid(5).join(u'|');
    // The literal "<null>" means no display name, and double quotes are stripped from any name.
    if (call.fromName == QLatin1String("<null>"))
        call.fromName.clear();
    call.fromName.remove(u'"');
    call.start = now();
    call.state = QStringLiteral("ringing");
    if (call.to == voicemailUser())
        call.voicemail = true;
    m_calls.insert(sipCallId, call);
    publish(call);
    refreshPresence({call.from, call.to});
}

void Switchboard::forward(Call& call, const QString& target)
{
    const QString before = call.target;
    call.target = target;
    if (target == voicemailUser())
        call.voicemail = true;
    publish(call);
    // Both the number that stopped ringing and the new target get their presence refreshed.
    refreshPresence({before, target});
}

void Switchboard::reply(Call& call, int status, const QString& toTag)
{
    // A status below 200 is ignored, and only the first reply of 200 or more marks the answer.
    // That reply fixes the answer time, the To tag and who answered.
    if (status < 200 || call.answer.isValid())
        return;
    call.answer = now();
    call.toTag = toTag;
    call.answeredBy = call.target;
    call.state = QStringLiteral("connected");
    publish(call);
    refreshPresence({call.from, call.target});
}

void Switchboard::failed(const QString& sipCallId, int status)
{
    const Call* current = call(sipCallId);
    // A failure after the answer is ignored. Mapping: 603 is declined; 408, 480 and 487 are
    // missed; 486 or 600 is busy when the target has another call or dnd on, declined otherwise;
    // any other status is failed.
    if (!current || current->answer.isValid())
        return;
    QString result = QStringLiteral("failed");
    if (status == 486 || status == 600) {
        // The app itself turns a call down with "busy": from a user with nothing else going
        // on, that is a decline.
        const bool elsewhere = std::any_of(m_calls.cbegin(), m_calls.cend(), [&](const Call& c) {
            return c.sipCallId != sipCallId &&
                   (c.from == current->target || c.target == current->target);
        });
        result = elsewhere || m_pbx.company()
                                  .user(userIdOf(current->target))
                                  .value(QStringLiteral("dnd"))
                                  .toBool()
                     ? QStringLiteral("busy")
                     : QStringLiteral("declined");
    } else if (status == 603) {
        result = QStringLiteral("declined");
    } else if (status == 408 || status == 480 || status == 487) {
        result = QStringLiteral("missed");
    }
    finish(sipCallId, result);
}

void Switchboard::finish(const QString& sipCallId, const QString& result)
{
    const auto it = m_calls.constFind(sipCallId);
    if (it == m_calls.cend())
        return;
    // The call is copied and removed first, so the presence refresh and any other calls made from
    // here no longer see it.
    const Call call = *it;
    m_calls.erase(it);

    const QString mine = myNumber();
    const QDateTime end = now();
    QJsonObject entry{{QStringLiteral("callUuid"), call.id},
                      {QStringLiteral("from"), call.from},
                      {QStringLiteral("to"), call.to},
                      {QStringLiteral("startAt"), text(call.start)},
                      {QStringLiteral("endAt"), text(end)},
                      {QStringLiteral("result"), call.voicemail && call.answer.isValid()
                                                     ? QStringLiteral("voicemail")
                                                     : result}};
    // Outbound when the signed-in user called, or when neither end is that user and a known user
    // called a number outside the directory. For example, user 201 calling +15551234 is outbound,
    // and the reverse is inbound.
    const bool outbound =
        call.from == mine || (call.from != mine && call.to != mine &&
                              !userIdOf(call.from).isEmpty() && userIdOf(call.to).isEmpty());
    entry.insert(QStringLiteral("direction"),
                 outbound ? QStringLiteral("outbound") : QStringLiteral("inbound"));
    const QString fromName =
        party(call.from, call.fromName).value(QStringLiteral("name")).toString();
    if (!fromName.isEmpty())
        entry.insert(QStringLiteral("fromName"), fromName);
    const QString toName = party(call.to).value(QStringLiteral("name")).toString();
    if (!toName.isEmpty())
        entry.insert(QStringLiteral("toName"), toName);
    if (call.answer.isValid())
        entry.insert(QStringLiteral("answerAt"), text(call.answer));
    if (call.voicemail)
        entry.insert(QStringLiteral("voicemail"), true);
    // answeredBy is the user id when the answering number is a user's, otherwise the raw number;
    // voicemail calls get none.
    if (call.answer.isValid() && !call.voicemail) {
        const QString by = userIdOf(call.answeredBy);
        entry.insert(QStringLiteral("answeredBy"), by.isEmpty() ? call.answeredBy : by);
    }
    if (involvesMe(call)) {
        const bool caller = call.from == mine;
        // answeredByMe needs the user's own number to have answered, so a call forwarded away from
        // them is not counted as theirs.
        entry.insert(QStringLiteral("mine"),
                     QJsonObject{{QStringLiteral("role"),
                                  caller ? QStringLiteral("caller") : QStringLiteral("callee")},
                                 {QStringLiteral("answeredByMe"),
                                  !caller && call.answer.isValid() && call.answeredBy == mine}});
    }
    QJsonArray users;
    // Each distinct user id among the caller, dialled and answering numbers, in that order.
    for (const QString& number : {call.from, call.to, call.answeredBy}) {
        const QString id = userIdOf(number);
        if (!id.isEmpty() && !users.contains(id))
            users.append(id);
    }
    entry.insert(QStringLiteral("users"), users);
    m_pbx.company().append(QStringLiteral("calls"), entry);

    // Only calls that involve the signed-in user reach the live feed through publish, so this
    // block runs only for those.
    if (m_pbx.live().calls().contains(call.id)) {
        const QString conferenceId = m_pbx.live()
                                         .calls()
                                         .value(call.id)
                                         .toObject()
                                         .value(QStringLiteral("conferenceId"))
                                         .toString();
        m_pbx.live().endCall(call.id);
        // Its far end leaves the conference it was merged into, unless only the user's leg of
        // it ended as the conference took it in.
        const QString farEnd = call.from == mine ? call.target : call.from;
        const QJsonArray roster = call.merged ? QJsonArray()
                                              : m_pbx.live()
                                                    .conferences()
                                                    .value(conferenceId)
                                                    .toObject()
                                                    .value(QStringLiteral("participants"))
                                                    .toArray();
        for (const QJsonValue& participant : roster) {
            const QJsonObject p = participant.toObject();
            if (p.value(QStringLiteral("party")).toObject().value(QStringLiteral("number")) ==
                farEnd)
                m_pbx.live().conferenceDelta(
                    conferenceId, {{QStringLiteral("op"), QStringLiteral("leave")},
                                   {QStringLiteral("id"), p.value(QStringLiteral("id"))}});
        }
        // A conference whose calls have all ended is over.
        if (!conferenceId.isEmpty() &&
            std::none_of(m_pbx.live().calls().begin(), m_pbx.live().calls().end(),
                         [&](const QJsonValue& value) {
                             return value.toObject().value(QStringLiteral("conferenceId")) ==
                                    conferenceId;
                         }) &&
            m_pbx.live().conferences().contains(conferenceId))
            m_pbx.live().conferenceDelta(conferenceId,
                                         {{QStringLiteral("op"), QStringLiteral("end")}});
    }
    // target is included because after a forward it differs from to.
    refreshPresence({call.from, call.to, call.target});
    emit callLogged(entry);
}

void Switchboard::publish(const Call& call)
{
    if (!involvesMe(call))
        return;
    const QString mine = myNumber();
    // What the REST side set on the call (recording, conference) stays.
    QJsonObject live = m_pbx.live().calls().value(call.id).toObject();
    live.insert(QStringLiteral("id"), call.id);
    live.insert(QStringLiteral("direction"),
                call.from == mine ? QStringLiteral("outbound") : QStringLiteral("inbound"));
    live.insert(QStringLiteral("from"), party(call.from, call.fromName));
    live.insert(QStringLiteral("to"), party(call.to));
    live.insert(QStringLiteral("state"), call.state);
    live.insert(QStringLiteral("startedAt"), text(call.start));
    if (call.answer.isValid()) {
        live.insert(QStringLiteral("answeredAt"), text(call.answer));
        live.insert(QStringLiteral("quality"), QStringLiteral("good"));
    }
    if (!live.contains(QStringLiteral("recording")))
        live.insert(QStringLiteral("recording"), false);
    QJsonObject leg{{QStringLiteral("sipCallId"), call.sipCallId}};
    // The app's own device: the last one it registered for this user.
    QString deviceId;
    // If several of the user's devices carry an installId, the last one in the list wins.
    for (const QJsonValue& value : m_pbx.company().list(QStringLiteral("devices"))) {
        const QJsonObject device = value.toObject();
        if (device.value(QStringLiteral("userId")).toString() == m_pbx.company().meId() &&
            device.contains(QStringLiteral("installId")))
            deviceId = device.value(QStringLiteral("deviceId")).toString();
    }
    if (!deviceId.isEmpty())
        leg.insert(QStringLiteral("deviceId"), deviceId);
    live.insert(QStringLiteral("myLegs"), QJsonArray{leg});
    m_pbx.live().upsertCall(live);

    QJsonArray legs;
    // Two legs, the caller and the current target, with ids "<id>-leg1" and "<id>-leg2". Only the
    // caller's leg carries the sent display name, and quality appears once the call is answered.
    const QStringList ends{call.from, call.target};
    for (qsizetype i = 0; i < ends.size(); ++i) {
        QJsonObject legObject{
            {QStringLiteral("id"), QStringLiteral("%1-leg%2").arg(call.id).arg(i + 1)},
            {QStringLiteral("party"), party(ends.at(i), i == 0 ? call.fromName : QString())}};
        if (call.answer.isValid())
            legObject.insert(QStringLiteral("quality"), goodQuality());
        legs.append(legObject);
    }
    m_pbx.live().setLegs(call.id, legs);
}

bool Switchboard::hangUp(const QString& callId)
{
    for (Call& call : m_calls) {
        if (call.id != callId)
            continue;
        // Only an answered call can be ended, and only if the edge can end dialogs. Before the
        // ACK, the hang-up is deferred until report sees it. Returns false for an unknown or
        // unanswered call.
        if (!call.answer.isValid() || !m_edge.endDialog)
            return false;
        if (call.acknowledged)
            endDialog(call);
        else
            call.hangUpPending = true;
        return true;
    }
    return false;
}

bool Switchboard::endMergedLeg(const QString& callId)
{
    for (Call& call : m_calls)
        if (call.id == callId) {
            // The merged mark lets finish keep the far end in the conference; it stays set even
            // when hangUp refuses.
            call.merged = true;
            return hangUp(callId);
        }
    return false;
}

void Switchboard::endDialog(const Call& call)
{
    // The id is copied first because finish erases the call that `call` refers to.
    const QString sipCallId = call.sipCallId;
    m_edge.endDialog(sipCallId, call.fromTag, call.toTag);
    // The edge's own BYEs are not reported as a party's.
    finish(sipCallId, QStringLiteral("answered"));
}

} // namespace kq::devpbx
