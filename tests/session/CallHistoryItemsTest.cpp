/*
 * Checks CallHistoryItems::merge, which joins the server's call-log rows with the phone's local
 * recents into one newest-first list, and CallHistoryItems::timestamp, which parses the log's time
 * texts. The helpers build rows and local entries that set only the fields a case needs. describe
 * turns each item into one line, so a whole merged list is compared with a string list in one
 * QCOMPARE. The identity passed decides which rows are the user's own calls, and with that their
 * direction and far side.
 */
#include "session/CallHistoryItem.h"

#include <QTest>

using namespace kq;

namespace {

using Item = CallHistoryItem;
using Identity = CallHistoryIdentity;

// A minimal server row: the id, both ends, a direction text and a start time, with every other
// field left at its default.
CallLogRow row(const QString& id, const QString& from, const QString& to,
               const QString& direction = QStringLiteral("inbound"),
               const QString& startAt = QStringLiteral("2024-05-03T10:00:00Z"))
{
    CallLogRow r;
    r.callUuid = id;
    r.from = from;
    r.to = to;
    r.direction = direction;
    r.startAt = startAt;
    return r;
}

// mine holds the user's role in the call and whether the user answered it.
CallLogRow withMine(CallLogRow r, const QString& role, bool answeredByMe)
{
    r.mine = CallLogRow::Mine{role, answeredByMe};
    return r;
}

// Sets the answer and end times; a duration needs both, as the outgoing case without an end shows.
CallLogRow answered(CallLogRow r, const std::optional<QString>& answerAt,
                    const std::optional<QString>& endAt = std::nullopt)
{
    r.answerAt = answerAt;
    r.endAt = endAt;
    return r;
}

// Every local entry has 555 as its far side, and merge lists each one as outgoing, as the expected
// lines show.
RecentsEntry local(const QString& uuid, const QString& at, std::optional<bool> inProgress = {},
                   std::optional<QString> failure = {})
{
    RecentsEntry e;
    e.id = QUuid::fromString(uuid);
    e.remote = QStringLiteral("555");
    e.date = QDateTime::fromString(at, Qt::ISODate);
    e.inProgress = inProgress;
    e.failure = std::move(failure);
    return e;
}

// By default the user is extension 201 with no user names and no display name; the cases change
// one piece at a time.
Identity me(std::optional<QString> extension = QStringLiteral("201"), QSet<QString> names = {},
            std::optional<QString> name = std::nullopt)
{
    return Identity{std::move(extension), std::move(names), std::move(name)};
}

// A short, complete-enough text of one line, to compare whole lists in one go.
QString describe(const Item& item)
{
    // Parts are added only for flags that are set, so "c1 in 300" means not answered, no duration,
    // not failed and not running.
    QStringList parts{item.id, item.incoming ? QStringLiteral("in") : QStringLiteral("out"),
                      item.remote};
    if (item.answered)
        parts << QStringLiteral("answered");
    if (item.answeredElsewhere)
        parts << QStringLiteral("elsewhere");
    if (item.voicemail)
        parts << QStringLiteral("voicemail");
    if (item.duration)
        parts << QStringLiteral("%1s").arg(*item.duration);
    if (item.failure)
        parts << QStringLiteral("failed");
    if (item.inProgress)
        parts << QStringLiteral("running");
    return parts.join(u' ');
}

// Three UUIDs that differ only in the last digit; the expected lines show each one as the item id,
// in capitals and without braces.
const QString localA = QStringLiteral("{6f1c2a4e-0000-4000-8000-00000000000a}");
const QString localB = QStringLiteral("{6f1c2a4e-0000-4000-8000-00000000000b}");
const QString localC = QStringLiteral("{6f1c2a4e-0000-4000-8000-00000000000c}");

} // namespace

// The merged, newest-first call history: direction, far side, answered, answered elsewhere,
// duration and the choice of local calls.
class CallHistoryItemsTest : public QObject {
    Q_OBJECT

private slots:
    void merge_data()
    {
        QTest::addColumn<QList<CallLogRow>>("rows");
        QTest::addColumn<QList<RecentsEntry>>("locals");
        QTest::addColumn<Identity>("identity");
        QTest::addColumn<QStringList>("expected");

        const QString t = QStringLiteral("2024-05-03T10:00:00Z");
        // The row is from 201, the user's extension, so it is outgoing to 300 even though mine
        // says callee and the direction says inbound.
        QTest::newRow("own extension beats role and direction")
            << QList{withMine(row("c1", "201", "300"), "callee", true)} << QList<RecentsEntry>{}
            << me() << QStringList{"c1 out 300"};
        // INBOUND in capitals is not a known direction text, and a direction that is not
        // recognised counts as incoming.
        QTest::newRow("unknown direction is incoming")
            << QList{row("c1", "300", "201", "INBOUND")} << QList<RecentsEntry>{} << me()
            << QStringList{"c1 in 300"};
        // Neither end is the user, so the direction text decides, and outbound makes 400 the far
        // side.
        QTest::newRow("outbound without mine")
            << QList{row("c1", "300", "400", "outbound")} << QList<RecentsEntry>{} << me()
            << QStringList{"c1 out 400"};
        // The user name a.b.c gives the prefix a.b, and a.b.d starts with it, so the row is from
        // the user.
        QTest::newRow("three-piece user name: its first two pieces stand for the user")
            << QList{row("c1", "a.b.d", "300")} << QList<RecentsEntry>{}
            << me(std::nullopt, {"a.b.c"}) << QStringList{"c1 out 300"};
        // A two-piece name is used whole: a.bc starts with a.b, so the row matches.
        QTest::newRow("two-piece user name is a prefix as a whole")
            << QList{row("c1", "a.bc", "300")} << QList<RecentsEntry>{} << me(std::nullopt, {"a.b"})
            << QStringList{"c1 out 300"};
        // An empty name is skipped, since every from field would start with it; c2's empty from
        // stays the far side, so its line ends in a space.
        QTest::newRow("empty user name does not make every row outgoing")
            << QList{row("c1", "300", "201"), row("c2", "", "201", "inbound", t)}
            << QList<RecentsEntry>{} << me(std::nullopt, {""})
            << QStringList{"c1 in 300", "c2 in "};
        // A display name equal to fromName, accented letter included, makes the row the user's.
        QTest::newRow("same display name is the user") << QList{[] {
            CallLogRow r = row("c1", "300", "400");
            r.fromName = QStringLiteral("Änna");
            return r;
        }()} << QList<RecentsEntry>{} << me(std::nullopt, {}, QStringLiteral("Änna"))
                                                       << QStringList{"c1 out 400"};
        // mine says the user did not answer, while answeredBy names someone, so the call was
        // answered elsewhere.
        QTest::newRow("answered elsewhere") << QList{[] {
            CallLogRow r = withMine(row("c1", "300", "201"), "callee", false);
            r.answeredBy = QStringLiteral("u-ben");
            return r;
        }()} << QList<RecentsEntry>{} << me()
                                            << QStringList{"c1 in 300 elsewhere"};
        // Not answered by the user, and nobody is named in answeredBy: a plain missed call.
        QTest::newRow("missed, nobody answered")
            << QList{withMine(row("c1", "300", "201"), "callee", false)} << QList<RecentsEntry>{}
            << me() << QStringList{"c1 in 300"};
        // The duration runs from answerAt to endAt: 10:01:05.750 minus 10:00:05.250 is 60.5
        // seconds.
        QTest::newRow("answered by me, with duration")
            << QList{answered(withMine(row("c1", "300", "201"), "callee", true),
                              "2024-05-03T10:00:05.250Z", "2024-05-03T10:01:05.750Z")}
            << QList<RecentsEntry>{} << me() << QStringList{"c1 in 300 answered 60.5s"};
        // An answer time alone does not make a voicemail row answered when the row has no mine.
        QTest::newRow("voicemail without mine is not answered") << QList{[] {
            CallLogRow r = answered(row("c1", "300", "201"), "2024-05-03T10:00:05Z");
            r.voicemail = true;
            return r;
        }()} << QList<RecentsEntry>{} << me() << QStringList{"c1 in 300 voicemail"};
        // Answered, but with no end time, so there is no duration part.
        QTest::newRow("outgoing answered without end has no duration")
            << QList{answered(row("c1", "201", "300"), "2024-05-03T10:00:05Z")}
            << QList<RecentsEntry>{} << me() << QStringList{"c1 out 300 answered"};
        // "yesterday" does not parse, so c1 goes after c2, whose offset time is a real date years
        // earlier.
        QTest::newRow("unparsable start sorts last")
            << QList{row("c1", "300", "201", "inbound", "yesterday"),
                     row("c2", "300", "201", "inbound", "2020-01-01T00:00:00+02:00")}
            << QList<RecentsEntry>{} << me() << QStringList{"c2 in 300", "c1 in 300"};
        // With no server rows, every local entry is listed: B at 11:00 before A at 09:00, although
        // A has no inProgress at all and B's is false.
        QTest::newRow("empty server log lists every local call")
            << QList<CallLogRow>{}
            << QList{local(localA, "2024-05-03T09:00:00Z"),
                     local(localB, "2024-05-03T11:00:00Z", false)}
            << me()
            << QStringList{"6F1C2A4E-0000-4000-8000-00000000000B out 555",
                           "6F1C2A4E-0000-4000-8000-00000000000A out 555"};
        // Once the server has rows, A is dropped because it is neither running nor failed; B
        // (running) and C (failed) stay, sorted by time on either side of c1.
        QTest::newRow("with server rows only failed or running local calls")
            << QList{row("c1", "300", "201", "inbound", "2024-05-03T08:00:00Z")}
            << QList{local(localA, "2024-05-03T09:00:00Z"),
                     local(localB, "2024-05-03T11:00:00Z", true),
                     local(localC, "2024-05-03T07:00:00Z", std::nullopt, "Busy")}
            << me()
            << QStringList{"6F1C2A4E-0000-4000-8000-00000000000B out 555 running", "c1 in 300",
                           "6F1C2A4E-0000-4000-8000-00000000000C out 555 failed"};
        // The server logs the failed calls it saw: each is listed once, with the phone's reason.
        const QString failedAt = QStringLiteral("2024-05-03T10:00:00Z");
        // c1, outbound from 201 to 555 two seconds after A failed, is taken as A's server row:
        // only A's line with its failure is kept, and c1 is not listed.
        QTest::newRow("a failed call the server logged is listed once")
            << QList{row("c1", "201", "555", "outbound", "2024-05-03T10:00:02Z"),
                     row("c0", "300", "201", "inbound", "2024-05-03T09:00:00Z")}
            << QList{local(localA, failedAt, std::nullopt, "Busy")} << me()
            << QStringList{"6F1C2A4E-0000-4000-8000-00000000000A out 555 failed", "c0 in 300"};
        // Around A at 10:00:00 none of these rows pairs with it: c1 was answered, c2 went to 556,
        // c3 is ten minutes early and c4 came in. All of them stay, and A still shows, after the
        // rows of the same time and before c3.
        QTest::newRow("answered, another number, long before or received: not that call")
            << QList{answered(row("c1", "201", "555", "outbound", failedAt), failedAt),
                     row("c2", "201", "556", "outbound", failedAt),
                     row("c3", "201", "555", "outbound", "2024-05-03T09:50:00Z"),
                     row("c4", "555", "201", "inbound", failedAt)}
            << QList{local(localA, failedAt, std::nullopt, "Busy")} << me()
            << QStringList{"c1 out 555 answered", "c2 out 556", "c4 in 555",
                           "6F1C2A4E-0000-4000-8000-00000000000A out 555 failed",
                           "c3 out 555"};
        // B at 10:00:30 takes c2 at 10:00:31, and A at 10:00:00 takes c1 at 10:00:01, one second
        // apart each. C has no row left and is listed anyway as a failed local call, so only the
        // three failures remain.
        QTest::newRow("each failure pairs with the nearest row of its own")
            << QList{row("c2", "201", "555", "outbound", "2024-05-03T10:00:31Z"),
                     row("c1", "201", "555", "outbound", "2024-05-03T10:00:01Z")}
            << QList{local(localB, "2024-05-03T10:00:30Z", std::nullopt, "Busy"),
                     local(localA, failedAt, std::nullopt, "Busy"),
                     local(localC, "2024-05-03T10:00:50Z", std::nullopt, "Busy")}
            << me()
            << QStringList{"6F1C2A4E-0000-4000-8000-00000000000C out 555 failed",
                           "6F1C2A4E-0000-4000-8000-00000000000B out 555 failed",
                           "6F1C2A4E-0000-4000-8000-00000000000A out 555 failed"};
        // At equal times, the server row comes before the local one.
        QTest::newRow("server row before a local call of the same time")
            << QList{row("c1", "300", "201", "inbound", t)} << QList{local(localA, t, true)} << me()
            << QStringList{"c1 in 300", "6F1C2A4E-0000-4000-8000-00000000000A out 555 running"};
    }
    void merge()
    {
        QFETCH(QList<CallLogRow>, rows);
        QFETCH(QList<RecentsEntry>, locals);
        QFETCH(Identity, identity);
        QFETCH(QStringList, expected);

        QStringList got;
        // Items are compared in the order merge returns them, so the order is part of each
        // expectation.
        for (const Item& item : CallHistoryItems::merge(rows, locals, identity))
            got << describe(item);
        QCOMPARE(got, expected);
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: no value

        QTest::newRow("fractional") << "2024-05-03T10:00:00.123Z"
                                    << "2024-05-03T10:00:00.123Z";
        QTest::newRow("plain") << "2024-05-03T10:00:00Z"
                               << "2024-05-03T10:00:00.000Z";
        // The +02:00 offset is taken off: 12:00 at that offset is 10:00 UTC.
        QTest::newRow("offset") << "2024-05-03T12:00:00+02:00"
                                << "2024-05-03T10:00:00.000Z";
        QTest::newRow("no zone is UTC") << "2024-05-03T10:00:00"
                                        << "2024-05-03T10:00:00.000Z";
        // A date without a time gives no value, just like the free text below.
        QTest::newRow("date alone") << "2024-05-03"
                                    << "";
        QTest::newRow("text") << "soon"
                              << "";
    }
    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const std::optional<QDateTime> parsed = CallHistoryItems::timestamp(text);
        QCOMPARE(parsed.has_value(), !utc.isEmpty());
        // Compared in UTC with milliseconds, so a plain input shows .000.
        if (parsed)
            QCOMPARE(parsed->toUTC().toString(Qt::ISODateWithMs), utc);
    }
};

QTEST_GUILESS_MAIN(CallHistoryItemsTest)
#include "CallHistoryItemsTest.moc"
