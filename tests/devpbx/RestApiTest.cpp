/*
 * Exercises the dev PBX's REST API through the app's own API client, which SignedInDevPbx signs in
 * before each test. The PBX clock is pinned to a fixed instant, so any time the server stores can
 * be predicted. Table rows pair a change step with a look step, and each row reads before and
 * after the change to prove that the server kept it. Further tests cover queue boards and agent
 * state, app device registration, conference control, refusals with their HTTP status, checks of
 * edited company data, and the generated pictures and WAV audio. Every coroutine is run to
 * completion on the test thread by await.
 */
#include "data/API.h"
#include "data/AppDevice.h"
#include "data/AppDeviceRequest.h"
#include "data/AvatarResponse.h"
#include "data/DndPatch.h"
#include "data/Endpoints.h"
#include "data/Forwarding.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "data/ReadPatch.h"
#include "data/VoicemailMessage.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/SignedInDevPbx.h"
#include "live/QueueBoard.h"

#include <QImage>
#include <QTest>
#include <QtEndian>

#include <functional>

using namespace kq;
using devpbx::DevPbx;
using test::await;

namespace {

// Wraps a ready-made JSON object as a type with toJson, so arbitrary bodies can be posted through
// the typed API calls.
struct Body {
    QJsonObject json;
    QJsonObject toJson() const { return json; }
};

// A request the test makes; gives a short text of what it found.
using Step = std::function<QCoro::Task<QString>(API&, DevPbx&)>;

// Built outside the coroutines: GCC 12 cannot keep an initializer list in a coroutine frame.
Body one(const QString& key, const QJsonValue& value)
{
    // Builds a one-key body, for example one("loggedIn", true) sends {"loggedIn":true}.
    return Body{QJsonObject{{key, value}}};
}
QString alwaysAndOffline(const QJsonObject& rules)
{
    // Keeps only the always and offline rules, so the other forwarding rules cannot affect the
    // comparison. Compact QJsonDocument output sorts keys and has no spaces, which is why the
    // expected strings list always before offline and number before type.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"always", rules["always"]}, {"offline", rules["offline"]}})
            .toJson(QJsonDocument::Compact));
}

QCoro::Task<Me> me(API& api)
{
    // Fetches the signed-in user's record, which several look steps read dnd, forwarding and
    // avatar from.
    co_return co_await api.get<Me>(Endpoints::me());
}

QCoro::Task<VoicemailMessage> message(API& api, QString id)
{
    // Searches the vm-201 box's message list for the id.
    for (const auto& m :
         co_await api.get<QList<VoicemailMessage>>(Endpoints::voicemailMessages("vm-201")))
        if (m.id == id)
            co_return m;
    // A default message with an empty id stands for "not found"; the deleted-message row expects
    // that empty id.
    co_return VoicemailMessage{};
}

// Sets the value at a path of keys and array indexes ("users", "0", "name"); an undefined
// value removes it.
QJsonValue edited(const QJsonValue& at, QStringList path, const QJsonValue& value)
{
    // Walks one path step per call and rebuilds each container on the way back up. Example:
    // ("users", "0", "name") with an undefined value goes into the users array, then element 0,
    // then removes the name key. The edited user replaces element 0, and the new array replaces
    // the users key.
    const QString step = path.takeFirst();
    if (at.isArray()) {
        QJsonArray array = at.toArray();
        // In an array, the step is read as an index; text that is not a number gives 0.
        const int index = step.toInt();
        if (path.isEmpty() && value.isUndefined())
            array.removeAt(index);
        else
            array.replace(index, path.isEmpty() ? value : edited(array.at(index), path, value));
        return array;
    }
    QJsonObject object = at.toObject();
    if (path.isEmpty() && value.isUndefined())
        object.remove(step);
    else
        object.insert(step, path.isEmpty() ? value : edited(object.value(step), path, value));
    return object;
}

} // namespace

// Registers Step so that it can be used as a QTest data column.
Q_DECLARE_METATYPE(Step)

// The development dashboard's REST side: what it keeps, what it refuses, what it serves.
class RestApiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::SignedInDevPbx> signedIn;
    // Both pointers are borrowed from signedIn, and they are only valid between init and cleanup.
    DevPbx* pbx = nullptr;
    API* api = nullptr;
    // The pinned clock value. The first message-read row expects exactly this instant back as a
    // UTC ISO time.
    const QDateTime now = QDateTime(QDate(2024, 5, 4), QTime(9, 30), Qt::UTC);

    // The status a request was refused with (0 when it succeeded), and its error text.
    std::pair<qint64, QString> refusal(const QString& path, const QByteArray& method,
                                       std::optional<QByteArray> body = {},
                                       API::Headers headers = {})
    {
        // A refusal reports the API::Failure's status and text. Any other outcome, including a
        // success, gives 0 together with the outcome's message.
        const auto outcome = await(api->send(path, method, std::move(body), std::move(headers)));
        if (const auto failure = outcome.errorAs<API::Failure>())
            return {failure->status(), failure->text()};
        return {0, outcome.message()};
    }

private slots:
    void init()
    {
        signedIn = std::make_unique<fakes::SignedInDevPbx>();
        QVERIFY(signedIn->start());
        pbx = signedIn->pbx.get();
        api = signedIn->api.get();
        // The clock lambda captures this, so the PBX reads the member now on every call.
        pbx->setClock([this] { return now; });
    }
    void cleanup() { signedIn.reset(); }

    void laterReadsShowChanges_data()
    {
        QTest::addColumn<Step>("change");
        QTest::addColumn<Step>("look");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        QTest::newRow("do not disturb") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.patch(Endpoints::user("u-anna"), DndPatch{true});
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            // dnd is optional; a user record without it would make value() throw rather than read
            // as off.
            co_return (co_await me(api)).dnd.value() ? QStringLiteral("on") : QStringLiteral("off");
        }) << "off"
                                        << "on";
        // A rule with a target this client does not know goes back as the server wrote it.
        const QJsonObject unknown{{"type", "queue"}, {"id", "q-support"}};
        // The always rule gets a queue target that the client's Target type does not know, and
        // offline is cleared. The look step reads the PBX's stored company directly, so it checks
        // what the server kept rather than what the client parses back.
        QTest::newRow("forwarding")
            << Step([unknown](API& api, DevPbx&) -> QCoro::Task<QString> {
                   Forwarding rules = *(co_await me(api)).forwarding;
                   rules.always = Target::read(JsonReader(unknown));
                   rules.offline.reset();
                   co_await api.put<Forwarding>(Endpoints::forwarding(), rules);
                   co_return QString();
               })
            << Step([](API&, DevPbx& pbx) -> QCoro::Task<QString> {
                   co_return alwaysAndOffline(pbx.company().me()["forwarding"].toObject());
               })
            << R"({"always":null,"offline":{"number":"+4917012345678","type":"external"}})"
            << R"({"always":{"id":"q-support","type":"queue"},"offline":null})";
        QTest::newRow("message read") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.patch(Endpoints::voicemailMessage("m-1001"), ReadPatch{true});
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            // A message with no read time shows up as "unread".
            co_return (co_await message(api, "m-1001")).readAt.value_or("unread");
        }) << "unread"
                                      << "2024-05-04T09:30:00Z";
        // m-1003 is already read in the built-in data. Marking it read again must keep the stored
        // time and not take the pinned clock's time.
        QTest::newRow("message read again keeps the first time")
            << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
                   co_await api.patch(Endpoints::voicemailMessage("m-1003"), ReadPatch{true});
                   co_return QString();
               })
            << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
                   co_return (co_await message(api, "m-1003")).readAt.value_or("unread");
               })
            << "2024-05-02T10:00:00Z"
            << "2024-05-02T10:00:00Z";
        QTest::newRow("message unread") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.patch(Endpoints::voicemailMessage("m-1003"), ReadPatch{false});
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_return (co_await message(api, "m-1003")).readAt.value_or("unread");
        }) << "2024-05-02T10:00:00Z"
                                        << "unread";
        QTest::newRow("message deleted") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.send(Endpoints::voicemailMessage("m-1002"), "DELETE");
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            // After deletion, message() finds nothing and returns the default, empty id.
            co_return (co_await message(api, "m-1002")).id;
        }) << "m-1002"
                                         << "";
        // Only q-sales changes state; q-support shows that the signed-in user's other memberships
        // stay as they were.
        QTest::newRow("agent logs in") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.post(Endpoints::queueAgent("q-sales"), one("loggedIn", true));
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            QStringList states;
            // Each membership is rendered as "id in|out paused|ready", and the memberships are
            // joined in the order the server lists them.
            for (const auto& q : co_await api.get<QList<QueueMembership>>(Endpoints::myQueues()))
                states << QStringLiteral("%1 %2 %3")
                              .arg(q.id)
                              .arg(q.loggedIn ? "in" : "out")
                              .arg(q.paused ? "paused" : "ready");
            co_return states.join(", ");
        }) << "q-support in ready, q-sales out ready"
                                       << "q-support in ready, q-sales in ready";
        QTest::newRow("picture uploaded") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.upload<AvatarResponse>(Endpoints::avatar(), "\xff\xd8\xff new",
                                                "image/jpeg");
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            // The upload must raise the avatar version and change the served Content-Type: the
            // built-in picture is served as image/png, and the upload was sent as image/jpeg.
            const auto avatar = *(co_await me(api)).avatar;
            const auto picture = co_await api.send(Endpoints::picture(avatar.url), "GET");
            co_return avatar.version + u' ' + QString::fromLatin1(picture.header("Content-Type"));
        }) << "1 image/png"
                                          << "2 image/jpeg";
        QTest::newRow("picture removed") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.send(Endpoints::avatar(), "DELETE");
            co_return QString();
        }) << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_return (co_await me(api)).avatar ? QStringLiteral("picture")
                                                : QStringLiteral("none");
        }) << "picture"
                                         << "none";
        QTest::newRow("recording") << Step([](API& api, DevPbx&) -> QCoro::Task<QString> {
            co_await api.post(Endpoints::callRecording("call-1"), one("recording", true));
            co_return QString();
        }) << Step([](API&, DevPbx& pbx) -> QCoro::Task<QString> {
            // Before the change the call has no recording key. The undefined value becomes an
            // empty string, and the stored boolean later becomes "true".
            co_return pbx.live().calls().value("call-1")["recording"].toVariant().toString();
        }) << ""
                                   << "true";
    }
    void laterReadsShowChanges()
    {
        QFETCH(Step, change);
        QFETCH(Step, look);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The look step runs before the change, so a row fails if the built-in data already shows
        // the after state. Each result is checked first, so a failed request reports its message
        // instead of a bare comparison.
        auto seen = await(look(*api, *pbx));
        QVERIFY2(seen.value, qPrintable(seen.message()));
        QCOMPARE(*seen.value, before);
        const auto changed = await(change(*api, *pbx));
        QVERIFY2(changed.value, qPrintable(changed.message()));
        seen = await(look(*api, *pbx));
        QVERIFY2(seen.value, qPrintable(seen.message()));
        QCOMPARE(*seen.value, after);
    }

    void queueBoardsFollowAgent()
    {
        // Lists the agents' states in board order, and gives an empty list for an unknown queue.
        auto states = [this](const QString& queue) {
            QStringList out;
            for (const QJsonValue& a : pbx->live().queueBoards().value(queue)["agents"].toArray())
                out << a["state"].toString();
            return out;
        };
        auto post = [this](const QString& key, bool value) {
            // True when the request succeeded; the queue is always q-support.
            return await(api->post(Endpoints::queueAgent("q-support"), one(key, value))).value;
        };
        // Every queue of the company has a board from the start, in the shape the app reads.
        const auto board =
            live::QueueBoard::read(JsonReader(pbx->live().queueBoards().value("q-support")));
        QCOMPARE(board.waiting.size(), 2);
        QCOMPARE(board.agents.constFirst().name, QStringLiteral("Änna Lindqvist"));
        QCOMPARE(states("q-support"), QStringList({"available", "paused", "logged_out"}));
        // Waiting callers carry the time they began to wait (milliseconds since 1970, as the
        // queue screen counts), the first in line the longest, and keep it when the boards
        // are published again.
        QVERIFY(board.waiting[0].since && board.waiting[1].since);
        QVERIFY(*board.waiting[0].since < *board.waiting[1].since);
        // Milliseconds since 1970 are far above 1e11 for any present-day time, while the same time
        // in seconds is far below it, so this catches a unit slip.
        QVERIFY(board.waiting[0].since->raw().toDouble() > 1e11);
        // Setting the same company again republishes the boards. The waiting callers must come
        // back with their original start times.
        pbx->setCompany(pbx->company());
        QCOMPARE(live::QueueBoard::read(JsonReader(pbx->live().queueBoards().value("q-support")))
                     .waiting,
                 board.waiting);
        // Every queue of the company gets a board, and the keys come back sorted.
        QCOMPARE(pbx->live().queueBoards().keys(),
                 QStringList({"q-billing", "q-sales", "q-support"}));

        // The signed-in user is the first agent on the board. Pausing turns available into paused,
        // logging out turns it into logged_out, and the other two agents do not change.
        QVERIFY(post("paused", true));
        QCOMPARE(states("q-support"), QStringList({"paused", "paused", "logged_out"}));
        QVERIFY(post("loggedIn", false));
        QCOMPARE(states("q-support"), QStringList({"logged_out", "paused", "logged_out"}));

        // A board set by hand keeps its other agents as they are.
        const auto agent = [](const char* userId, const char* state) {
            return QJsonObject{{"userId", userId}, {"name", userId}, {"state", state}};
        };
        // The hand-set board has only two agents. Logging in brings the signed-in agent back to
        // paused, because the pause set earlier still holds, while the second agent keeps the
        // on_call state given here.
        pbx->live().setQueueBoard("q-support", {{"id", "q-support"},
                                                {"name", "Support queue"},
                                                {"waiting", QJsonArray()},
                                                {"agents", QJsonArray{agent("u-anna", "logged_out"),
                                                                      agent("u-ben", "on_call")}}});
        QVERIFY(post("loggedIn", true));
        QCOMPARE(states("q-support"), QStringList({"paused", "on_call"}));
    }

    void deviceRegistration()
    {
        // A failed request gives an empty AppDevice, so the following checks fail instead of
        // dereferencing an empty result.
        auto put = [this](const QString& installId, std::optional<QString> model = {}) {
            auto outcome = await(api->put<AppDevice>(
                Endpoints::appDevice(), AppDeviceRequest{installId, "Computer", "linux", model}));
            return outcome.value.value_or(AppDevice{});
        };
        const AppDevice first = put("install-1");
        QVERIFY(!first.deviceId.isEmpty());
        QVERIFY(!first.password.isEmpty());
        QCOMPARE(first.realm, QStringLiteral("devpbx.test"));
        // The same install registering again is the same device with the same account.
        const AppDevice again = put("install-1", "ThinkPad");
        QCOMPARE(again.deviceId, first.deviceId);
        QCOMPARE(again.password, first.password);
        // Registering again with a model updates the stored device record in place.
        QCOMPARE(pbx->company().find("devices", first.deviceId, "deviceId")->value("model"),
                 QJsonValue("ThinkPad"));
        const AppDevice other = put("install-2");
        QVERIFY(other.deviceId != first.deviceId);
        QVERIFY(other.password != first.password);

        // The first delete succeeds and the second finds nothing. After that, the same install id
        // registers as a new device.
        QCOMPARE(refusal(Endpoints::device(first.deviceId), "DELETE").first, 0);
        QCOMPARE(refusal(Endpoints::device(first.deviceId), "DELETE").first, 404);
        QVERIFY(put("install-1").deviceId != first.deviceId);
    }

    void conference()
    {
        struct Merge {
            QString conferenceId;
            // Reads only the conference id from the merge answer.
            static Merge read(const JsonReader& r) { return {r.string("conferenceId")}; }
        };
        // Lists each participant's number with " muted" appended when muted, in the order the
        // server stores them.
        auto roster = [this](const QString& id) {
            QStringList parties;
            const QJsonObject conference = pbx->live().conferences().value(id).toObject();
            for (const QJsonValue& p : conference["participants"].toArray())
                parties << p["party"]["number"].toString() +
                               (p["muted"].toBool() ? QStringLiteral(" muted") : QString());
            return parties;
        };
        const auto merged =
            await(api->postDecoding<Merge>(Endpoints::callMerge("call-1"), one("with", "call-2")));
        QVERIFY2(merged.value, qPrintable(merged.message()));
        const QString id = merged.value->conferenceId;
        // Merging call-1 with call-2 puts all three parties into one conference, and call-2
        // records the conference's id.
        QCOMPARE(roster(id), QStringList({"201", "202", "+4930555123"}));
        QCOMPARE(pbx->live().calls().value("call-2")["conferenceId"].toString(), id);

        auto post = [this](const QString& path, const QJsonObject& body) {
            return await(api->post(path, Body{body})).value;
        };
        QVERIFY(post(Endpoints::participants(id),
                     {{"target", QJsonObject{{"type", "user"}, {"id", "u-chloe"}}}}));
        QCOMPARE(roster(id).constLast(), QStringLiteral("203"));
        // Index 3 is the fourth participant, the colleague who was just added.
        const QString added =
            pbx->live().conferences().value(id)["participants"][3]["id"].toString();
        QVERIFY(post(Endpoints::participantMute(id, added), {{"muted", true}}));
        QCOMPARE(roster(id).constLast(), QStringLiteral("203 muted"));
        QCOMPARE(refusal(Endpoints::participant(id, added), "DELETE").first, 0);
        // Removing the added participant brings the roster back to the three merged parties.
        QCOMPARE(roster(id).size(), 3);

        // Nobody joins a locked conference.
        QVERIFY(await(api->patch(Endpoints::conference(id), one("locked", true))).value);
        // Once the conference is locked, adding a participant is refused with 409.
        QCOMPARE(refusal(Endpoints::participants(id), "POST",
                         R"({"target":{"type":"external","number":"+4930777"}})")
                     .first,
                 409);
        // Deleting the conference removes it from the live state, so a second delete answers 404.
        QCOMPARE(refusal(Endpoints::conference(id), "DELETE").first, 0);
        QVERIFY(!pbx->live().conferences().contains(id));
        QCOMPARE(refusal(Endpoints::conference(id), "DELETE").first, 404);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body"); // none when empty
        QTest::addColumn<QByteArray>("type"); // replaces the JSON type when set
        QTest::addColumn<int>("status");
        // An empty body means no body is sent at all; an empty type keeps the JSON content type
        // the client sets itself.
        auto row = [](const char* name, const char* method, const QString& path,
                      const QByteArray& body, int status, const QByteArray& type = {}) {
            QTest::newRow(name) << QByteArray(method) << path << body << type << status;
        };
        const QByteArray dnd = R"({"dnd":true})";
        row("dnd of an unknown user", "PATCH", "api/users/u-nobody", dnd, 404);
        // Another user's dnd and voicemail box answer 403, while another user's device, queue and
        // message answer 404, just like unknown ones.
        row("dnd of another user", "PATCH", "api/users/u-ben", dnd, 403);
        row("dnd not a boolean", "PATCH", "api/users/u-anna", R"({"dnd":"yes"})", 400);
        row("body not JSON", "PATCH", "api/users/u-anna", "dnd=1", 400);
        row("body not an object", "PATCH", "api/users/u-anna", "[true]", 400);
        // A valid JSON body sent under a non-JSON content type is refused with 415 before its
        // content is looked at.
        row("body without a JSON type", "PATCH", "api/users/u-anna", dnd, 415, "text/plain");
        row("rule without afterS", "PUT", "api/me/forwarding",
            R"({"noAnswer":{"target":{"type":"hangup"}}})", 400);
        row("device without install id", "PUT", "api/me/app-device",
            R"({"name":"x","platform":"linux"})", 400);
        row("unknown device", "DELETE", "api/devices/d-nothing", {}, 404);
        row("another user's device", "DELETE", "api/devices/d-desk-202", {}, 404);
        row("page too long", "GET", "api/calls?mine=1&limit=500", {}, 400);
        row("cursor not a time", "GET", "api/calls?mine=1&before=yesterday", {}, 400);
        row("unknown queue", "POST", "api/queues/q-nothing/agent", R"({"paused":true})", 404);
        row("queue of others", "POST", "api/queues/q-billing/agent", R"({"paused":true})", 404);
        row("agent state mistyped", "POST", "api/queues/q-support/agent", R"({"paused":"no"})",
            400);
        row("recording of an unknown call", "POST", "api/calls/call-9/recording",
            R"({"recording":true})", 404);
        row("recording without a value", "POST", "api/calls/call-1/recording", "{}", 400);
        row("merge of an unknown call", "POST", "api/calls/call-9/merge", R"({"with":"call-2"})",
            404);
        row("merge with itself", "POST", "api/calls/call-1/merge", R"({"with":"call-1"})", 400);
        row("merge with an unknown call", "POST", "api/calls/call-1/merge", R"({"with":"x"})", 400);
        row("unknown box", "GET", "api/voicemail-boxes/vm-999/messages", {}, 404);
        row("another user's box", "GET", "api/voicemail-boxes/vm-202/messages", {}, 403);
        row("another user's message", "PATCH", "api/voicemail-messages/m-2001", R"({"read":true})",
            404);
        row("read mistyped", "PATCH", "api/voicemail-messages/m-1001", R"({"read":null})", 400);
        row("audio of an unknown message", "GET", "api/voicemail-messages/m-9/audio", {}, 404);
        row("unknown message removed", "DELETE", "api/voicemail-messages/m-9", {}, 404);
        // The body does not start the way the picture check expects, so it is refused with 400
        // even though it is declared as image/jpeg.
        row("picture not a JPEG", "PUT", "api/me/avatar", "\x89PNG", 400, "image/jpeg");
        // No type is set here, so the picture goes out as JSON and is refused with 415.
        row("picture as JSON", "PUT", "api/me/avatar", "\xff\xd8\xff", 415);
        row("picture of a user without one", "GET", "api/pictures/u-zoe", {}, 404);
        row("picture of an unknown user", "GET", "api/pictures/u-nobody", {}, 404);
        const QByteArray target = R"({"target":{"type":"external","number":"+4930777"}})";
        row("unknown conference", "POST", "api/conferences/conf-x/participants", target, 404);
        row("participant of an unknown type", "POST", "api/conferences/conf-a/participants",
            R"({"target":{"type":"group","id":"g-sales"}})", 400);
        row("external participant without a number", "POST", "api/conferences/conf-a/participants",
            R"({"target":{"type":"external"}})", 400);
        row("unknown colleague", "POST", "api/conferences/conf-a/participants",
            R"({"target":{"type":"user","id":"u-nobody"}})", 400);
        row("unknown participant muted", "POST", "api/conferences/conf-a/participants/p-x/mute",
            R"({"muted":true})", 404);
        row("unknown participant removed", "DELETE", "api/conferences/conf-a/participants/p-x", {},
            404);
        row("lock mistyped", "PATCH", "api/conferences/conf-a", R"({"locked":1})", 400);
        // The path exists, but it does not accept GET, so the answer is 405.
        row("wrong method", "GET", "api/me/forwarding", {}, 405);
    }
    void refusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        API::Headers headers;
        // The added header replaces the JSON content type for this request only.
        if (!type.isEmpty())
            headers.append({"Content-Type", type});
        const auto [refused, text] =
            refusal(path, method, body.isEmpty() ? std::nullopt : std::optional(body), headers);
        QVERIFY2(refused == status, qPrintable(QString::number(refused) + u' ' + text));
        // The PBX's request log must record the same status for the last request, so the refusal
        // came from the server.
        QCOMPARE(pbx->requests().constLast().status, status);
    }

    void fixtureProblems_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("problem"); // the start of the text; empty: none
        const QJsonValue removed(QJsonValue::Undefined);
        // The built-in company must report no problem at all.
        QTest::newRow("built-in") << "" << removed << "";
        QTest::newRow("unknown signed-in user")
            << "me" << QJsonValue("u-x") << R"(me: no user has the id "u-x")";
        QTest::newRow("signed-in user without a name")
            << "users/0/name" << removed << R"(key "me.name")";
        // A plain string: moc misreads a raw string holding a single quote character.
        QTest::newRow("colleague's number mistyped")
            << "users/2/numbers" << QJsonValue(QJsonArray{5}) << "key \"users[2].numbers";
        QTest::newRow("call start not a time")
            << "calls/3/startAt" << QJsonValue("soon") << R"(key "calls[3].startAt")";
        QTest::newRow("agent without paused")
            << "queues/0/agents/1/paused" << removed << R"(key "queues[0].agents[1].paused")";
        QTest::newRow("message without a time")
            << "voicemailBoxes/1/messages/0/createdAt" << removed
            << R"(key "voicemailBoxes[1].messages[0].createdAt")";
        QTest::newRow("edge port as text")
            << "sip/edge/0/port" << QJsonValue("5060") << R"(key "sip.edge[0].port")";
    }
    void fixtureProblems()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, problem);
        // Each row breaks the built-in company at one path; the check then compares only the start
        // of the first problem reported.
        devpbx::Company company = devpbx::Company::builtIn();
        if (!path.isEmpty())
            company.data() = edited(company.data(), path.split(u'/'), value).toObject();
        const QString found = devpbx::RestApi::problem(company);
        QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.startsWith(problem),
                 qPrintable(found));
    }

    void media()
    {
        // Pictures are real images, one colour per colleague.
        auto picture = [this](const QString& userId) {
            const auto answer =
                await(api->send(Endpoints::picture("/api/pictures/" + userId), "GET"));
            // A failed request yields a null image, which then fails the size check.
            return QImage::fromData(answer.value ? answer.value->body : QByteArray());
        };
        const QImage anna = picture("u-anna");
        const QImage ben = picture("u-ben");
        QCOMPARE(anna.size(), QSize(32, 32));
        // Colleagues' pictures differ in the centre but share the same corner pixel.
        QVERIFY(anna.pixel(16, 16) != ben.pixel(16, 16));
        QCOMPARE(anna.pixel(0, 0), ben.pixel(0, 0));

        // Recordings are WAV files of the message's length (3 s when it has none).
        for (const auto& [id, seconds] : {std::pair("m-1001", 4.5), std::pair("m-1005", 3.0)}) {
            const auto answer = await(api->send(Endpoints::voicemailAudio(id), "GET"));
            QVERIFY2(answer.value, qPrintable(answer.message()));
            const QByteArray wav = answer.value->body;
            // The WAV header fields are read at their fixed offsets: sample rate 8000 and a data
            // chunk of two bytes per sample. For example, 4.5 s gives 4.5 × 8000 × 2 = 72000 data
            // bytes and a file of 72044 bytes. m-1005 has no length and falls back to 3 s, which
            // gives 48000 data bytes.
            QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), 1); // PCM
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), 8000u);
            QCOMPARE(wav.mid(36, 4), QByteArray("data"));
            const quint32 data = qFromLittleEndian<quint32>(wav.constData() + 40);
            QCOMPARE(data, quint32(seconds * 8000 * 2));
            QCOMPARE(wav.size(), qsizetype(44 + data));
        }
    }
};

QTEST_GUILESS_MAIN(RestApiTest)
#include "RestApiTest.moc"
