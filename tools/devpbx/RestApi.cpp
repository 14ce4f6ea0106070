/*
 * Serves the dashboard REST API of the dev PBX from the company JSON held by DevPbx, plus live
 * call, queue and conference state. Each handler is registered through on(), which turns a thrown
 * Refusal into its prepared reply and any other JsonReader failure into a 500, because request
 * bodies go through readBody() and its errors become 400s there. Reads parse the fixture with the
 * same strict readers as the app, so problem() can run them once up front and report a broken
 * fixture before any request arrives. Writes change the company through Company::update() and then
 * tell the switchboard or the live state so connected clients see the change. Uploaded pictures,
 * per-device SIP passwords, queue wait times and the conference and participant counters are held
 * only in this object's memory.
 */
#include "devpbx/RestApi.h"

#include "data/AppDevice.h"
#include "data/AppDeviceRequest.h"
#include "data/AvatarResponse.h"
#include "data/CallLogPage.h"
#include "data/Directory.h"
#include "data/Endpoints.h"
#include "data/Forwarding.h"
#include "data/JsonReader.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "data/Target.h"
#include "data/VoicemailMessage.h"
#include "devpbx/DevPbx.h"
#include "devpbx/Media.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace kq::devpbx {

namespace {

// A request the server turns down; thrown from the depths of a handler, answered by on().
struct Refusal {
    // The complete answer, status and JSON body included, that the route returns as it stands.
    HttpReply reply;
};

// Builds a body of the form {"error": code, "message": message}, with "message" left out when
// empty, and throws it for the wrapper in on() to return.
[[noreturn]] void refuse(int status, const QString& code, const QString& message = {})
{
    QJsonObject body{{QStringLiteral("error"), code}};
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    throw Refusal{HttpReply::json(body, status)};
}

[[noreturn]] void notFound()
{
    refuse(404, QStringLiteral("not_found"));
}

// Reads a JSON request body strictly with `read`; anything it rejects is the client's fault.
template <class Read> auto readBody(const HttpRequest& request, Read read)
{
    const QByteArray type = request.header("Content-Type");
    // "application/json; charset=utf-8" passes, while "application/jsonx" or a missing header gets
    // a 415.
    if (type != "application/json" && !type.startsWith("application/json;"))
        refuse(
            415, QStringLiteral("unsupported_media_type"),
            QStringLiteral("expected application/json, got \"%1\"").arg(QString::fromUtf8(type)));
    try {
        return read(JsonReader(JsonReader::parse(request.body)));
    } catch (const JsonReader::Error& error) {
        refuse(400, QStringLiteral("bad_request"), QString::fromUtf8(error.what()));
    }
}

QDateTime time(const QString& text)
{
    // Gives an invalid QDateTime for text that does not parse, which each caller checks.
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString pictureUrl(const QString& userId)
{
    return QStringLiteral("/api/pictures/") + Endpoints::segment(userId);
}

struct CallEntry {
    QDateTime start;
    CallLogPage::Row row;
};

// The company's call log, newest first; only the calls of `userId` when given.
QList<CallEntry> callLog(const Company& company, const std::optional<QString>& userId)
{
    QList<CallEntry> entries;
    const QJsonArray log = company.list(QStringLiteral("calls"));
    for (qsizetype i = 0; i < log.size(); ++i) {
        const JsonReader reader(log.at(i), QStringLiteral("calls[%1]").arg(i));
        // "users" names everyone the call concerns; it is the server's own and not sent.
        if (userId && !reader.stringList("users").contains(*userId))
            continue;
        CallEntry entry{{}, CallLogPage::Row::read(reader)};
        entry.start = time(entry.row.startAt);
        if (!entry.start.isValid())
            throw JsonReader::Error(
                reader.path() + QStringLiteral(".startAt"),
                QStringLiteral("key \"%1.startAt\": not an ISO 8601 time").arg(reader.path()));
        entries.append(std::move(entry));
    }
    // A stable sort keeps rows with equal start times in their fixture order, so pages stay the
    // same from request to request.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CallEntry& a, const CallEntry& b) { return a.start > b.start; });
    return entries;
}

// The queues in which the user is an agent, as the queue request answers them.
QJsonArray memberships(const Company& company, const QString& userId)
{
    QJsonArray memberships;
    const QJsonArray queues = company.list(QStringLiteral("queues"));
    for (qsizetype i = 0; i < queues.size(); ++i) {
        const JsonReader queue(queues.at(i), QStringLiteral("queues[%1]").arg(i));
        const QJsonArray agents = queue.array("agents");
        // One entry is made per agent record, so a user listed twice in a queue shows up twice.
        for (qsizetype j = 0; j < agents.size(); ++j) {
            const JsonReader agent(agents.at(j),
                                   queue.path() + QStringLiteral(".agents[%1]").arg(j));
            if (agent.string("user") != userId)
                continue;
            memberships.append(QueueMembership{queue.string("id"), queue.string("name"),
                                               agent.boolean("loggedIn"), agent.boolean("paused"),
                                               queue.optionalInteger("waiting")}
                                   .toJson());
        }
    }
    return memberships;
}

// The SIP side of a device answer: user name, realm, SRTP flag and edges.
AppDevice sipAccount(const Company& company)
{
    const JsonReader sip(company.data().value(QStringLiteral("sip")), QStringLiteral("sip"));
    AppDevice account;
    // Without a configured username the user's extension is used; realm and srtp are required and
    // throw when missing.
    account.sipUsername = sip.optionalString("username")
                              .value_or(company.me().value(QStringLiteral("extension")).toString());
    // An empty password here makes putAppDevice hand out a per-device password instead.
    account.password = sip.optionalString("password").value_or(QString());
    account.realm = sip.string("realm");
    account.srtp = sip.boolean("srtp");
    account.edge = sip.recordList<AppDevice::Edge>("edge");
    return account;
}

// The other party of one of the user's live calls.
QJsonObject farEnd(const QJsonObject& call)
{
    // Any direction other than "outbound", a missing one included, treats the caller as the far
    // end.
    const bool outbound =
        call.value(QStringLiteral("direction")).toString() == QLatin1String("outbound");
    return call.value(outbound ? QStringLiteral("to") : QStringLiteral("from")).toObject();
}

QList<VoicemailMessage> messagesOf(const QJsonObject& box, const QString& path)
{
    return JsonReader::readList<VoicemailMessage>(box.value(QStringLiteral("messages")),
                                                  path + QStringLiteral(".messages"));
}

} // namespace

RestApi::RestApi(DevPbx& pbx) : m_pbx(pbx)
{
    // Capture groups in a pattern fill request.captures in order, so
    // "api/conferences/c1/participants/p-2/mute" gives the captures "c1" and "p-2".
    on("GET", QStringLiteral("api/me"), &RestApi::me);
    on("PATCH", QStringLiteral("api/users/([^/]+)"), &RestApi::patchUser);
    on("PUT", QStringLiteral("api/me/forwarding"), &RestApi::putForwarding);
    on("PUT", QStringLiteral("api/me/app-device"), &RestApi::putAppDevice);
    on("DELETE", QStringLiteral("api/devices/([^/]+)"), &RestApi::deleteDevice);
    on("GET", QStringLiteral("api/directory"), &RestApi::directory);
    on("GET", QStringLiteral("api/calls"), &RestApi::calls);
    on("GET", QStringLiteral("api/me/queues"), &RestApi::myQueues);
    on("POST", QStringLiteral("api/queues/([^/]+)/agent"), &RestApi::queueAgent);
    on("POST", QStringLiteral("api/calls/([^/]+)/recording"), &RestApi::callRecording);
    on("POST", QStringLiteral("api/calls/([^/]+)/merge"), &RestApi::callMerge);
    on("GET", QStringLiteral("api/voicemail-boxes/([^/]+)/messages"), &RestApi::voicemailMessages);
    on("PATCH", QStringLiteral("api/voicemail-messages/([^/]+)"), &RestApi::patchVoicemailMessage);
    on("DELETE", QStringLiteral("api/voicemail-messages/([^/]+)"),
       &RestApi::deleteVoicemailMessage);
    on("GET", QStringLiteral("api/voicemail-messages/([^/]+)/audio"), &RestApi::voicemailAudio);
    on("PUT", QStringLiteral("api/me/avatar"), &RestApi::putAvatar);
    on("DELETE", QStringLiteral("api/me/avatar"), &RestApi::deleteAvatar);
    on("GET", QStringLiteral("api/pictures/([^/]+)"), &RestApi::picture);
    on("POST", QStringLiteral("api/conferences/([^/]+)/participants"), &RestApi::addParticipant);
    on("POST", QStringLiteral("api/conferences/([^/]+)/participants/([^/]+)/mute"),
       &RestApi::muteParticipant);
    on("DELETE", QStringLiteral("api/conferences/([^/]+)/participants/([^/]+)"),
       &RestApi::removeParticipant);
    on("PATCH", QStringLiteral("api/conferences/([^/]+)"), &RestApi::patchConference);
    on("DELETE", QStringLiteral("api/conferences/([^/]+)"), &RestApi::deleteConference);
}

// Runs the readers that the handlers use over the whole fixture and returns the first error
// message, or an empty string when everything reads.
QString RestApi::problem(const Company& company)
{
    try {
        const QJsonObject me = company.me();
        if (me.isEmpty())
            return QStringLiteral("me: no user has the id \"%1\"").arg(company.meId());
        Me::read(JsonReader(me, QStringLiteral("me")));
        Directory::read(JsonReader(company.directory()));
        callLog(company, std::nullopt);
        // Memberships are read for every user and not only the signed-in one, so a broken queue
        // entry is reported whoever it concerns.
        for (const QJsonValue& user : company.list(QStringLiteral("users")))
            memberships(company, user[QStringLiteral("id")].toString());
        const QJsonArray boxes = company.list(QStringLiteral("voicemailBoxes"));
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const JsonReader box(boxes.at(i), QStringLiteral("voicemailBoxes[%1]").arg(i));
            box.string("id");
            box.string("owner");
            messagesOf(box.object(), box.path());
        }
        const QJsonArray devices = company.list(QStringLiteral("devices"));
        for (qsizetype i = 0; i < devices.size(); ++i) {
            const JsonReader device(devices.at(i), QStringLiteral("devices[%1]").arg(i));
            device.string("deviceId");
            device.string("userId");
        }
        sipAccount(company);
    } catch (const JsonReader::Error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

void RestApi::on(const QByteArray& method, const QString& pattern, Member member)
{
    // Exceptions other than Refusal and JsonReader::Error are not caught here and leave the
    // handler.
    m_pbx.route(method, pattern, [this, member](const HttpRequest& request) {
        try {
            return (this->*member)(request);
        } catch (const Refusal& refusal) {
            return refusal.reply;
        } catch (const JsonReader::Error& error) {
            // Request bodies are read in readBody(); this is the fixture itself not reading.
            return HttpReply::json(
                QJsonObject{{QStringLiteral("error"), "server_error"},
                            {QStringLiteral("message"), QString::fromUtf8(error.what())}},
                500);
        }
    });
}

Company& RestApi::company() const
{
    return m_pbx.company();
}

HttpReply RestApi::me(const HttpRequest&)
{
    const QJsonObject user = company().me();
    if (user.isEmpty())
        notFound();
    return HttpReply::json(Me::read(JsonReader(user)).toJson());
}

HttpReply RestApi::patchUser(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    // An unknown id gets 404 before the ownership check, so only existing colleagues give 403.
    if (!company().find(QStringLiteral("users"), id))
        notFound();
    if (id != company().meId())
        refuse(403, QStringLiteral("forbidden"));
    const bool dnd = readBody(request, [](const JsonReader& r) { return r.boolean("dnd"); });
    company().update(QStringLiteral("users"), id,
                     [dnd](QJsonObject& user) { user.insert(QStringLiteral("dnd"), dnd); });
    // Colleagues see the switch at once, as on the real dashboard, and the edge turns calls
    // away from now on.
    if (m_pbx.switchboard().attached())
        m_pbx.switchboard().companyChanged();
    else
        m_pbx.live().setPresence(id, dnd ? QStringLiteral("dnd") : QStringLiteral("idle"));
    return HttpReply::empty(204);
}

HttpReply RestApi::putForwarding(const HttpRequest& request)
{
    // The stored and returned rules are the ones re-serialised from the parsed body, not the raw
    // request.
    const Forwarding rules = readBody(request, &Forwarding::read);
    const QJsonObject written = rules.toJson();
    // update() returns false when the signed-in user is missing from the users list, which becomes
    // a 404.
    if (!company().update(QStringLiteral("users"), company().meId(), [&](QJsonObject& user) {
            user.insert(QStringLiteral("forwarding"), written);
        }))
        notFound();
    m_pbx.switchboard().companyChanged();
    return HttpReply::json(written);
}

HttpReply RestApi::putAppDevice(const HttpRequest& request)
{
    const AppDeviceRequest body = readBody(request, &AppDeviceRequest::read);
    const QString meId = company().meId();
    QString deviceId;
    // The whole list is scanned, so when several devices match, the last one wins.
    for (const QJsonValue& value : company().list(QStringLiteral("devices"))) {
        const QJsonObject device = value.toObject();
        if (device.value(QStringLiteral("userId")).toString() == meId &&
            device.value(QStringLiteral("installId")).toString() == body.installId)
            deviceId = device.value(QStringLiteral("deviceId")).toString();
    }
    if (deviceId.isEmpty()) {
        // The same install registering again is the same device.
        deviceId = QStringLiteral("d-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        company().append(QStringLiteral("devices"),
                         {{QStringLiteral("deviceId"), deviceId},
                          {QStringLiteral("userId"), meId},
                          {QStringLiteral("installId"), body.installId}});
    }
    // The third argument makes update() match on "deviceId" instead of the default key.
    company().update(
        QStringLiteral("devices"), deviceId,
        [&](QJsonObject& device) {
            device.insert(QStringLiteral("name"), body.name);
            device.insert(QStringLiteral("platform"), body.platform);
            // A repeat registration without a model removes any model stored before.
            if (body.model)
                device.insert(QStringLiteral("model"), *body.model);
            else
                device.remove(QStringLiteral("model"));
        },
        QStringLiteral("deviceId"));

    AppDevice answer = sipAccount(company());
    answer.deviceId = deviceId;
    answer.name = body.name;
    // A fixed password comes with a real SIP edge; otherwise each device gets its own.
    if (answer.password.isEmpty()) {
        // The password is kept per device id in memory, so the same device gets the same one for
        // the life of this object.
        QString& password = m_passwords[deviceId];
        if (password.isEmpty())
            password = QUuid::createUuid().toString(QUuid::Id128).left(16);
        answer.password = password;
    }
    return HttpReply::json(answer.toJson());
}

HttpReply RestApi::deleteDevice(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const auto device = company().find(QStringLiteral("devices"), id, QStringLiteral("deviceId"));
    // Another user's device is none of this user's business: as unknown as a missing one.
    if (!device || device->value(QStringLiteral("userId")).toString() != company().meId())
        notFound();
    company().remove(QStringLiteral("devices"), id, QStringLiteral("deviceId"));
    // A device registered again after deletion gets a new id and so a new password.
    m_passwords.remove(id);
    return HttpReply::empty(204);
}

HttpReply RestApi::directory(const HttpRequest& request)
{
    const QJsonObject directory = Directory::read(JsonReader(company().directory())).toJson();
    // The tag is computed from the normalised directory, so reordering or formatting in the
    // fixture alone does not change what clients see.
    const QByteArray tag = Company::etag(directory);
    // The header is compared byte for byte; a weak tag or a list of tags never matches.
    if (request.header("If-None-Match") == tag)
        return HttpReply::empty(304).withHeader("ETag", tag);
    return HttpReply::json(directory).withHeader("ETag", tag);
}

HttpReply RestApi::calls(const HttpRequest& request)
{
    int limit = defaultLimit;
    if (const auto text = request.queryValue(QStringLiteral("limit"))) {
        bool ok = false;
        limit = text->toInt(&ok);
        // The limit must be a whole number from 1 to maxLimit; without the parameter defaultLimit
        // applies.
        if (!ok || limit < 1 || limit > maxLimit)
            refuse(400, QStringLiteral("bad_request"),
                   QStringLiteral("limit must be 1 to %1").arg(maxLimit));
    }
    const QString mine = request.queryValue(QStringLiteral("mine")).value_or(QStringLiteral("0"));
    if (mine != QLatin1String("0") && mine != QLatin1String("1"))
        refuse(400, QStringLiteral("bad_request"), QStringLiteral("mine must be 0 or 1"));
    std::optional<QDateTime> before;
    if (const auto text = request.queryValue(QStringLiteral("before"))) {
        before = time(*text);
        if (!before->isValid())
            refuse(400, QStringLiteral("bad_request"),
                   QStringLiteral("before is not an ISO 8601 time: %1").arg(*text));
    }

    // Newest first; the cursor is the start of the oldest row a client has.
    QList<CallEntry> entries = callLog(
        company(), mine == QLatin1String("1") ? std::optional(company().meId()) : std::nullopt);
    if (before)
        entries.removeIf([&before](const CallEntry& entry) { return entry.start >= *before; });
    CallLogPage page;
    for (qsizetype i = 0; i < entries.size() && i < limit; ++i)
        page.calls.append(entries.at(i).row);
    return HttpReply::json(page.toJson());
}

HttpReply RestApi::myQueues(const HttpRequest&)
{
    // Queues whose agent list does not name the signed-in user contribute nothing.
    const QJsonArray mine = memberships(company(), company().meId());
    // A user who is no queue's agent has no such resource.
    if (mine.isEmpty())
        notFound();
    return HttpReply::json(mine);
}

namespace {

QString agentState(const QJsonObject& agent)
{
    // Logged out wins over paused: an agent who is paused but logged out reads "logged_out".
    if (!agent.value(QStringLiteral("loggedIn")).toBool())
        return QStringLiteral("logged_out");
    return agent.value(QStringLiteral("paused")).toBool() ? QStringLiteral("paused")
                                                          : QStringLiteral("available");
}

} // namespace

double RestApi::waitingSince(const QString& queueId, qint64 position, qint64 callers)
{
    // The first in line has waited longest; a caller keeps the time it started waiting.
    const QString key = queueId + u'/' + QString::number(position);
    auto it = m_waitingSince.find(key);
    if (it == m_waitingSince.end())
        it = m_waitingSince.insert(key, m_pbx.now().addSecs(-45 * (callers - position + 1)));
    // Milliseconds since the epoch, as a double for the JSON number.
    return double(it->toMSecsSinceEpoch());
}

void RestApi::publishQueueBoards()
{
    QSet<QString> ids;
    for (const QJsonValue& value : company().list(QStringLiteral("queues"))) {
        const QJsonObject queue = value.toObject();
        const QString id = queue.value(QStringLiteral("id")).toString();
        ids.insert(id);
        QJsonArray waiting;
        const qint64 callers = queue.value(QStringLiteral("waiting")).toInteger();
        // Waiting callers are made up from the queue's "waiting" count, with call ids such as
        // "q1-w1" and "q1-w2" for a queue with id "q1".
        for (qint64 i = 1; i <= callers; ++i)
            waiting.append(
                QJsonObject{{QStringLiteral("callId"), QStringLiteral("%1-w%2").arg(id).arg(i)},
                            {QStringLiteral("from"), QStringLiteral("+4930555000%1").arg(i)},
                            {QStringLiteral("position"), i},
                            {QStringLiteral("since"), waitingSince(id, i, callers)},
                            {QStringLiteral("state"), QStringLiteral("waiting")}});
        QJsonArray agents;
        for (const QJsonValue& entry : queue.value(QStringLiteral("agents")).toArray()) {
            const QJsonObject agent = entry.toObject();
            const QJsonObject user = company().user(agent.value(QStringLiteral("user")).toString());
            QJsonObject board{{QStringLiteral("userId"), agent.value(QStringLiteral("user"))},
                              {QStringLiteral("name"), user.value(QStringLiteral("name"))},
                              {QStringLiteral("state"), agentState(agent)}};
            if (user.contains(QStringLiteral("extension")))
                board.insert(QStringLiteral("extension"), user.value(QStringLiteral("extension")));
            agents.append(board);
        }
        m_pbx.live().setQueueBoard(id,
                                   {{QStringLiteral("id"), id},
                                    {QStringLiteral("name"), queue.value(QStringLiteral("name"))},
                                    {QStringLiteral("waiting"), waiting},
                                    {QStringLiteral("agents"), agents}});
    }
    // Boards of queues that are gone from the company are ended, so clients drop them.
    for (const QString& id : m_pbx.live().queueBoards().keys())
        if (!ids.contains(id))
            m_pbx.live().endQueue(id);
}

HttpReply RestApi::queueAgent(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const auto queue = company().find(QStringLiteral("queues"), id);
    if (!queue)
        notFound();
    QJsonArray agents = queue->value(QStringLiteral("agents")).toArray();
    // The iterator points into the local copy of the agents array, which is written back into the
    // company further down.
    const auto mine = std::find_if(agents.begin(), agents.end(), [this](const QJsonValue& agent) {
        return agent.toObject().value(QStringLiteral("user")).toString() == company().meId();
    });
    if (mine == agents.end())
        notFound();
    // Both fields are optional; a field left out keeps its current value.
    const auto [loggedIn, paused] = readBody(request, [](const JsonReader& r) {
        return std::pair(r.optionalBoolean("loggedIn"), r.optionalBoolean("paused"));
    });
    QJsonObject agent = mine->toObject();
    if (loggedIn)
        agent.insert(QStringLiteral("loggedIn"), *loggedIn);
    if (paused)
        agent.insert(QStringLiteral("paused"), *paused);
    *mine = agent;
    company().update(QStringLiteral("queues"), id, [&agents](QJsonObject& object) {
        object.insert(QStringLiteral("agents"), agents);
    });

    // A live board of the queue takes precedence in clients, so it must tell the same.
    QJsonObject board = m_pbx.live().queueBoards().value(id).toObject();
    // With no live board for the queue, only the company changes.
    if (board.isEmpty())
        return HttpReply::empty(204);
    const QString state = agentState(agent);
    QJsonArray boardAgents = board.value(QStringLiteral("agents")).toArray();
    for (QJsonValueRef value : boardAgents) {
        QJsonObject entry = value.toObject();
        // Only the signed-in user's entries on the board change; other agents keep the state
        // already shown.
        if (entry.value(QStringLiteral("userId")).toString() != company().meId())
            continue;
        entry.insert(QStringLiteral("state"), state);
        value = entry;
    }
    board.insert(QStringLiteral("agents"), boardAgents);
    m_pbx.live().setQueueBoard(id, board);
    return HttpReply::empty(204);
}

HttpReply RestApi::callRecording(const HttpRequest& request)
{
    QJsonObject call = m_pbx.live().calls().value(request.captures.at(0)).toObject();
    if (call.isEmpty())
        notFound();
    const bool recording =
        readBody(request, [](const JsonReader& r) { return r.boolean("recording"); });
    // The whole call object is written back with the flag, so its other fields stay as they were.
    call.insert(QStringLiteral("recording"), recording);
    m_pbx.live().upsertCall(call);
    return HttpReply::empty(204);
}

HttpReply RestApi::callMerge(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const QJsonObject calls = m_pbx.live().calls();
    if (!calls.contains(id))
        notFound();
    const QString with = readBody(request, [](const JsonReader& r) { return r.string("with"); });
    // Both calls must exist in the live state and differ from each other.
    if (with == id || !calls.contains(with))
        refuse(400, QStringLiteral("bad_request"),
               QStringLiteral("\"with\" must name another call of the user"));

    // Conference ids count up for the life of this object: "conf-1", "conf-2" and so on.
    const QString conferenceId = QStringLiteral("conf-%1").arg(++m_conferenceCount);
    const QJsonObject me = company().me();
    // The signed-in user is always the first participant, followed by the far end of the call
    // addressed and then the far end of "with".
    QJsonArray participants{newParticipant(
        {{QStringLiteral("number"), me.value(QStringLiteral("extension")).toString()},
         {QStringLiteral("name"), me.value(QStringLiteral("name")).toString()},
         {QStringLiteral("userId"), company().meId()}})};
    for (const QString& callId : {id, with}) {
        QJsonObject call = calls.value(callId).toObject();
        // The far end of each call joins.
        participants.append(newParticipant(farEnd(call)));
        // Each merged call is tagged with the conference id, which removeParticipant and
        // deleteConference use later to find the calls.
        call.insert(QStringLiteral("conferenceId"), conferenceId);
        m_pbx.live().upsertCall(call);
    }
    m_pbx.live().setConference({{QStringLiteral("id"), conferenceId},
                                {QStringLiteral("hostUserId"), company().meId()},
                                {QStringLiteral("locked"), false},
                                {QStringLiteral("participants"), participants}});
    // The conference carries both far ends now; of the user's two SIP legs it keeps the one in
    // the foreground (the call merged into) and ends the other with a BYE, as a hosted system
    // does. Calls set up by tests, without a SIP dialog, stay as they are.
    m_pbx.switchboard().endMergedLeg(with);
    return HttpReply::json(QJsonObject{{QStringLiteral("conferenceId"), conferenceId}});
}

HttpReply RestApi::voicemailMessages(const HttpRequest& request)
{
    const auto box = company().find(QStringLiteral("voicemailBoxes"), request.captures.at(0));
    if (!box)
        notFound();
    // A box of another user exists but is refused with 403, unlike messages, whose ids only
    // resolve within the user's own boxes.
    if (box->value(QStringLiteral("owner")).toString() != company().meId())
        refuse(403, QStringLiteral("forbidden"));
    QJsonArray messages;
    for (const VoicemailMessage& message : messagesOf(*box, QStringLiteral("box")))
        messages.append(message.toJson());
    return HttpReply::json(messages);
}

QString RestApi::boxOfMessage(const QString& messageId) const
{
    // Only boxes owned by the signed-in user are searched, so another user's message id gets a 404
    // like an unknown one.
    for (const QJsonValue& value : company().list(QStringLiteral("voicemailBoxes"))) {
        const QJsonObject box = value.toObject();
        if (box.value(QStringLiteral("owner")).toString() != company().meId())
            continue;
        for (const QJsonValue& message : box.value(QStringLiteral("messages")).toArray())
            if (message.toObject().value(QStringLiteral("id")).toString() == messageId)
                return box.value(QStringLiteral("id")).toString();
    }
    // notFound() throws, so the function needs no return after it.
    notFound();
}

void RestApi::editMessages(const QString& boxId, const std::function<void(QJsonArray&)>& edit)
{
    // The messages array is read, edited as a copy and written back into the box in one update.
    company().update(QStringLiteral("voicemailBoxes"), boxId, [&edit](QJsonObject& box) {
        QJsonArray messages = box.value(QStringLiteral("messages")).toArray();
        edit(messages);
        box.insert(QStringLiteral("messages"), messages);
    });
}

HttpReply RestApi::patchVoicemailMessage(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    // The box is looked up before the body is read, so an unknown message gets a 404 even when the
    // body is invalid.
    const QString box = boxOfMessage(id);
    const bool read = readBody(request, [](const JsonReader& r) { return r.boolean("read"); });
    // The read time is taken once, in UTC ISO form without milliseconds.
    const QString now = m_pbx.now().toUTC().toString(Qt::ISODate);
    editMessages(box, [&](QJsonArray& messages) {
        for (QJsonValueRef value : messages) {
            QJsonObject message = value.toObject();
            if (message.value(QStringLiteral("id")).toString() != id)
                continue;
            // Marking a read message read again keeps the time it was first read.
            if (!read)
                message.remove(QStringLiteral("readAt"));
            else if (!message.contains(QStringLiteral("readAt")) ||
                     message.value(QStringLiteral("readAt")).isNull())
                message.insert(QStringLiteral("readAt"), now);
            value = message;
        }
    });
    return HttpReply::empty(204);
}

HttpReply RestApi::deleteVoicemailMessage(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const QString box = boxOfMessage(id);
    editMessages(box, [&id](QJsonArray& messages) {
        // Walking backwards keeps removeAt() from skipping the element after a removed one, and
        // every message with the id is removed.
        for (qsizetype i = messages.size() - 1; i >= 0; --i)
            if (messages.at(i).toObject().value(QStringLiteral("id")).toString() == id)
                messages.removeAt(i);
    });
    return HttpReply::empty(204);
}

HttpReply RestApi::voicemailAudio(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const QString box = boxOfMessage(id);
    // boxOfMessage() already found the message in an owned box, so the box lookup and the search
    // below find it.
    const auto messages =
        messagesOf(*company().find(QStringLiteral("voicemailBoxes"), box), QStringLiteral("box"));
    const auto message = std::find_if(messages.begin(), messages.end(),
                                      [&id](const VoicemailMessage& m) { return m.id == id; });
    // A missing duration uses defaultRecordingS, and the length is clamped to 0 to 120 seconds, so
    // a 300-second message plays as 120 seconds of tone.
    const double seconds = std::clamp(message->durationS.value_or(defaultRecordingS), 0.0, 120.0);
    return HttpReply::bytes(Media::recording(seconds), "audio/wav");
}

HttpReply RestApi::putAvatar(const HttpRequest& request)
{
    // The type must be exactly "image/jpeg"; a value with parameters is refused.
    if (request.header("Content-Type") != "image/jpeg")
        refuse(415, QStringLiteral("unsupported_media_type"),
               QStringLiteral("expected image/jpeg"));
    // Only the first bytes are checked to look like a JPEG file; the rest of the picture is not
    // parsed.
    if (!request.body.startsWith("\xff\xd8\xff"))
        refuse(400, QStringLiteral("bad_request"), QStringLiteral("not a JPEG picture"));
    const QString meId = company().meId();
    const QJsonObject old = company().me().value(QStringLiteral("avatar")).toObject();
    // A new version of the same path, so clients that cache by both load it anew.
    const AvatarRef avatar{
        pictureUrl(meId),
        QString::number(old.value(QStringLiteral("version")).toString().toLongLong() + 1)};
    // The upload lives only in memory; after a restart picture() falls back to the generated PNG
    // while the avatar entry remains.
    m_pictures.insert(meId, {request.body, "image/jpeg"});
    company().update(QStringLiteral("users"), meId, [&avatar](QJsonObject& user) {
        user.insert(QStringLiteral("avatar"), avatar.toJson());
    });
    return HttpReply::json(AvatarResponse{avatar}.toJson());
}

HttpReply RestApi::deleteAvatar(const HttpRequest&)
{
    const QString meId = company().meId();
    // Once the avatar entry is gone, picture() answers 404 for this user.
    m_pictures.remove(meId);
    company().update(QStringLiteral("users"), meId,
                     [](QJsonObject& user) { user.remove(QStringLiteral("avatar")); });
    return HttpReply::empty(204);
}

HttpReply RestApi::picture(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const auto user = company().find(QStringLiteral("users"), id);
    // A user without an "avatar" object gets a 404 even if an upload is still held for them.
    if (!user || !user->value(QStringLiteral("avatar")).isObject())
        notFound();
    if (const auto uploaded = m_pictures.constFind(id); uploaded != m_pictures.cend())
        return HttpReply::bytes(uploaded->bytes, uploaded->type);
    // Users with an avatar entry but no upload get a picture generated from their id, which stays
    // the same across runs.
    return HttpReply::bytes(Media::picture(id), "image/png");
}

QJsonObject RestApi::conference(const QString& id) const
{
    const QJsonValue conference = m_pbx.live().conferences().value(id);
    // Any value that is not an object, including a missing id, counts as an unknown conference.
    if (!conference.isObject())
        notFound();
    return conference.toObject();
}

void RestApi::requireParticipant(const QJsonObject& conference, const QString& participantId) const
{
    for (const QJsonValue& participant : conference.value(QStringLiteral("participants")).toArray())
        if (participant.toObject().value(QStringLiteral("id")).toString() == participantId)
            return;
    notFound();
}

QJsonObject RestApi::newParticipant(const QJsonObject& party)
{
    // Participant ids share one counter across all conferences, so ids never repeat within the
    // life of this object.
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("p-%1").arg(++m_participantCount)},
                       {QStringLiteral("party"), party},
                       {QStringLiteral("muted"), false},
                       {QStringLiteral("talking"), false}};
}

HttpReply RestApi::addParticipant(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const QJsonObject current = conference(id);
    const Target target = readBody(request, [](const JsonReader& r) {
        const JsonReader t = r.child("target");
        const Target target = Target::read(t);
        // Only user and external targets are accepted; other kinds fail while the body is read and
        // so get a 400.
        if (target.kind() != Target::Kind::User && target.kind() != Target::Kind::External)
            throw JsonReader::Error(t.path(), QStringLiteral("type must be user or external"));
        return target;
    });
    QJsonObject party{{QStringLiteral("number"), target.value()}};
    // A user target is resolved to that colleague's extension and name; an external target keeps
    // only its number.
    if (target.kind() == Target::Kind::User) {
        const QJsonObject user = company().user(target.value());
        if (user.isEmpty())
            refuse(400, QStringLiteral("bad_request"), QStringLiteral("no such user"));
        party = {{QStringLiteral("number"), user.value(QStringLiteral("extension"))},
                 {QStringLiteral("name"), user.value(QStringLiteral("name"))},
                 {QStringLiteral("userId"), target.value()}};
    }
    // The lock is checked after the body is read, so a malformed body on a locked conference gets
    // 400 rather than 409.
    if (current.value(QStringLiteral("locked")).toBool())
        refuse(409, QStringLiteral("locked"));
    m_pbx.live().conferenceDelta(id, {{QStringLiteral("op"), QStringLiteral("join")},
                                      {QStringLiteral("participant"), newParticipant(party)}});
    return HttpReply::empty(204);
}

HttpReply RestApi::muteParticipant(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const QString participant = request.captures.at(1);
    // The participant must be in the conference, or the request gets a 404.
    requireParticipant(conference(id), participant);
    const bool muted = readBody(request, [](const JsonReader& r) { return r.boolean("muted"); });
    m_pbx.live().conferenceDelta(id, {{QStringLiteral("op"), QStringLiteral("mute")},
                                      {QStringLiteral("id"), participant},
                                      {QStringLiteral("muted"), muted}});
    return HttpReply::empty(204);
}

HttpReply RestApi::removeParticipant(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    const QString participant = request.captures.at(1);
    // The snapshot is taken before the leave is sent, so the participant's number can still be
    // read from it below.
    const QJsonObject current = conference(id);
    requireParticipant(current, participant);
    m_pbx.live().conferenceDelta(
        id, {{QStringLiteral("op"), QStringLiteral("leave")}, {QStringLiteral("id"), participant}});
    // The participant's call ends: the one of the conference whose far end it is.
    QString number;
    for (const QJsonValue& value : current.value(QStringLiteral("participants")).toArray())
        if (value.toObject().value(QStringLiteral("id")).toString() == participant)
            number = value.toObject()
                         .value(QStringLiteral("party"))
                         .toObject()
                         .value(QStringLiteral("number"))
                         .toString();
    // Only calls tagged with this conference whose far end has the participant's number are hung
    // up; a participant who was added later, without a call of their own, ends no call.
    for (const QJsonValue& value : m_pbx.live().calls()) {
        const QJsonObject call = value.toObject();
        if (call.value(QStringLiteral("conferenceId")).toString() == id &&
            farEnd(call).value(QStringLiteral("number")).toString() == number)
            m_pbx.switchboard().hangUp(call.value(QStringLiteral("id")).toString());
    }
    return HttpReply::empty(204);
}

HttpReply RestApi::patchConference(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    // Called only for its 404 on an unknown conference.
    conference(id);
    const bool locked = readBody(request, [](const JsonReader& r) { return r.boolean("locked"); });
    m_pbx.live().conferenceDelta(
        id, {{QStringLiteral("op"), QStringLiteral("lock")}, {QStringLiteral("locked"), locked}});
    return HttpReply::empty(204);
}

HttpReply RestApi::deleteConference(const HttpRequest& request)
{
    const QString id = request.captures.at(0);
    conference(id);
    m_pbx.live().conferenceDelta(id, {{QStringLiteral("op"), QStringLiteral("end")}});
    // Ended for everyone: the calls of the edge in it are hung up; others (set by tests, with
    // no SIP dialog behind them) go on without it.
    for (const QJsonValue& value : m_pbx.live().calls()) {
        QJsonObject call = value.toObject();
        if (call.value(QStringLiteral("conferenceId")).toString() != id)
            continue;
        // hangUp() returning true means the call belonged to a SIP dialog and has been ended;
        // other calls lose their conference tag and stay up.
        if (m_pbx.switchboard().hangUp(call.value(QStringLiteral("id")).toString()))
            continue;
        call.remove(QStringLiteral("conferenceId"));
        m_pbx.live().upsertCall(call);
    }
    return HttpReply::empty(204);
}

} // namespace kq::devpbx
