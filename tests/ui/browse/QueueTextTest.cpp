/*
 * Table-driven checks of QueueText, the text and ordering helpers behind the queue screens:
 * parsing a board's start stamp, ordering waiting callers, the summary line, elapsed waits, agent
 * state labels and colours, and the map a card reads for one board. Every time-dependent case is
 * measured against the constant now, so no result depends on the real clock. The caller helper
 * builds a waiting entry with an optional position and stamp, leaving the other fields at their
 * defaults.
 */
#include "QueueText.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>

using kq::QueueText;
using kq::live::Named;
using kq::live::QueueBoard;
using kq::live::QueueBoardWaiting;
using kq::live::Stamp;

namespace {

QueueBoardWaiting caller(const QString& id, std::optional<qint64> position,
                         std::optional<QString> since = std::nullopt)
{
    QueueBoardWaiting w;
    w.callId = id;
    w.position = position;
    // Without a text the since field keeps its default; a given text is wrapped as a Stamp even
    // when it will not parse.
    if (since)
        w.since = Stamp(*since);
    return w;
}

// The screens' clock: milliseconds since 1970.
constexpr double now = 1'700'000'000'000;

} // namespace

class QueueTextTest : public QObject {
    Q_OBJECT

private slots:
    void startStamp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("milliseconds");
        // 1.7e12 as a double equals the whole stamp exactly, so the double comparison holds.
        QTest::newRow("whole") << "1700000000000" << QVariant(1.7e12);
        QTest::newRow("fraction") << "1700000000000.5" << QVariant(1700000000000.5);
        QTest::newRow("exponent") << "1.7e12" << QVariant(1.7e12);
        // An invalid QVariant means no result is expected; the test compares has_value against
        // isValid.
        QTest::newRow("empty") << "" << QVariant();
        // Surrounding whitespace, a unit suffix and non-finite values are refused, not trimmed or
        // clamped.
        QTest::newRow("leading space") << " 1700000000000" << QVariant();
        QTest::newRow("trailing space") << "1700000000000 " << QVariant();
        QTest::newRow("trailing text") << "1700000000000ms" << QVariant();
        QTest::newRow("inf") << "inf" << QVariant();
        QTest::newRow("nan") << "nan" << QVariant();
        QTest::newRow("too large") << "1e999" << QVariant();
        // Only a plain number of milliseconds is accepted: an ISO date and a decimal comma both
        // fail.
        QTest::newRow("ISO date") << "2023-11-14T22:13:20Z" << QVariant();
        QTest::newRow("comma") << "1700000000000,5" << QVariant();
    }

    void startStamp()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, milliseconds);
        const auto start = QueueText::startMilliseconds(text);
        QCOMPARE(start.has_value(), milliseconds.isValid());
        if (start)
            QCOMPARE(*start, milliseconds.toDouble());
    }

    // By position, a missing one as 0, stable among equals.
    void waitingOrder()
    {
        // Positions 2, none, 1, -1, none, 1 read as 2, 0, 1, -1, 0, 1; ascending this gives index
        // 3, then 1 and 4 in input order, then 2 and 5, then 0.
        QCOMPARE(QueueText::waitingOrder({2, std::nullopt, 1, -1, std::nullopt, 1}),
                 QList<int>({3, 1, 4, 2, 5, 0}));
        QCOMPARE(QueueText::waitingOrder({}), QList<int>());
    }

    void summary_data()
    {
        QTest::addColumn<bool>("hasBoard");
        QTest::addColumn<QStringList>("since");
        QTest::addColumn<QVariant>("membershipWaiting");
        QTest::addColumn<QString>("text");
        // Stamps 247 s and 62 min before now: 247 s prints as 4:07, and 62 min as 62:00 because
        // hours are not split out.
        const QString ago247 = QString::number(1'700'000'000'000 - 247'000);
        const QString ago62m = QString::number(1'700'000'000'000 - 62 * 60'000);
        // With a board, its own count wins: an empty board reads Nobody waiting though the
        // membership says 3.
        QTest::newRow("empty board beats the membership")
            << true << QStringList() << QVariant(3) << "Nobody waiting";
        // Callers whose stamps do not parse still count; only the longest part is dropped.
        QTest::newRow("no usable stamps")
            << true << QStringList{"", "nan"} << QVariant() << "2 waiting";
        // One parseable stamp of three: the count is 3 and the longest comes from that one.
        QTest::newRow("longest of the parsed")
            << true << QStringList{"x", ago247, ""} << QVariant() << "3 waiting · longest 4:07";
        QTest::newRow("minutes without hours")
            << true << QStringList{ago62m} << QVariant() << "1 waiting · longest 62:00";
        // "900" is the smaller text but the later instant of the two.
        QTest::newRow("earliest instant, not text")
            << true << QStringList{"1699999999900", "1699999880000"} << QVariant()
            << "2 waiting · longest 2:00";
        // A stamp 5 s after now is clamped to 0:00 rather than shown as a negative time.
        QTest::newRow("server clock ahead")
            << true << QStringList{"1700000005000"} << QVariant() << "1 waiting · longest 0:00";
        // Without a board the membership count is shown; zero, negative and absent all read as
        // Nobody waiting.
        QTest::newRow("no board, count") << false << QStringList() << QVariant(4) << "4 waiting";
        QTest::newRow("no board, zero")
            << false << QStringList() << QVariant(0) << "Nobody waiting";
        QTest::newRow("no board, negative")
            << false << QStringList() << QVariant(-2) << "Nobody waiting";
        QTest::newRow("no board, absent")
            << false << QStringList() << QVariant() << "Nobody waiting";
    }

    void summary()
    {
        QFETCH(bool, hasBoard);
        QFETCH(QStringList, since);
        QFETCH(QVariant, membershipWaiting);
        QFETCH(QString, text);
        // An invalid QVariant becomes nullopt, so the absent row passes no count at all.
        const auto count = membershipWaiting.isValid()
                               ? std::optional<qint64>(membershipWaiting.toLongLong())
                               : std::nullopt;
        QCOMPARE(QueueText::waitingSummary(hasBoard, since, count, now), text);
    }

    // A waiting caller's time from the board's start instant, whatever number the board holds.
    void elapsed_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("text");
        // 42000 ms before now gives 0:42.
        QTest::newRow("42 s ago") << now - 42000 << "0:42";
        QTest::newRow("in the future") << now + 5000 << "0:00";
        // A start far in the past still yields a finite text, here with hours, minutes and
        // seconds.
        QTest::newRow("far past, held") << -1e300 << "1250999896491:48:16";
        // Future starts and NaN both give 0:00.
        QTest::newRow("far future") << 1e300 << "0:00";
        QTest::newRow("not a number") << std::nan("") << "0:00";
    }
    void elapsed()
    {
        QFETCH(double, start);
        QFETCH(QString, text);
        QCOMPARE(QueueText::elapsed(start, now), text);
    }

    void agentStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        QTest::newRow("available") << "available"
                                   << "Available"
                                   << "green";
        QTest::newRow("ringing") << "ringing"
                                 << "Ringing"
                                 << "orange";
        QTest::newRow("on_call") << "on_call"
                                 << "On a call"
                                 << "red";
        QTest::newRow("wrap_up") << "wrap_up"
                                 << "Wrap-up"
                                 << "red";
        QTest::newRow("paused") << "paused"
                                << "Paused"
                                << "purple";
        QTest::newRow("unreachable") << "unreachable"
                                     << "Unreachable"
                                     << "muted";
        QTest::newRow("logged_out") << "logged_out"
                                    << "Logged out"
                                    << "muted";
        // Any unknown state falls back to Logged out and muted.
        QTest::newRow("unknown") << "napping"
                                 << "Logged out"
                                 << "muted";
        // Matching is case-sensitive: a capitalised Available counts as unknown.
        QTest::newRow("case counts") << "Available"
                                     << "Logged out"
                                     << "muted";
    }

    void agentStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        QCOMPARE(QueueText::agentStateLabel(state), label);
        QCOMPARE(QueueText::agentStateColor(state), colour);
    }

    // What the card reads of a board: callers in queue order, the offered agent only while
    // offering, no start for a stamp that does not parse.
    void boardForTheCard()
    {
        QueueBoard board;
        board.id = QStringLiteral("q1");
        // c2 has position 2 and a parseable stamp; c1 has no position and a stamp with a leading
        // space, which does not parse.
        board.waiting = {caller("c2", 2, QStringLiteral("1699999990000")),
                         caller("c1", std::nullopt, QStringLiteral(" 1699999990000"))};
        board.waiting[0].state = QStringLiteral("offering");
        board.waiting[0].agent = Named{QStringLiteral("Bea")};
        board.waiting[0].from = Named{QStringLiteral("+4930111")};
        // c1 has an agent but no offering state, so its offeredTo stays empty.
        board.waiting[1].agent = Named{QStringLiteral("Cy")};
        QueueBoard other;
        other.id = QStringLiteral("q2");

        // A list without q1 yields an invalid QVariant, not an empty map.
        QVERIFY(!QueueText::board(QList<QueueBoard>{other}, QStringLiteral("q1")).isValid());
        const QVariantMap view =
            QueueText::board(QList<QueueBoard>{other, board}, QStringLiteral("q1")).toMap();
        const QVariantList rows = view.value(QStringLiteral("waiting")).toList();
        QCOMPARE(rows.size(), 2);
        const QVariantMap first = rows[0].toMap();
        const QVariantMap second = rows[1].toMap();
        // c1 comes first because its missing position counts as 0, and it is reported as 0.
        QCOMPARE(first.value("callId").toString(), "c1");
        QCOMPARE(first.value("position").toLongLong(), 0);
        // Without a from, the caller text is Unknown caller; for c2 it is the from number itself.
        QCOMPARE(first.value("caller").toString(), "Unknown caller");
        QCOMPARE(first.value("offeredTo").toString(), QString());
        QVERIFY(!first.value("start").isValid());
        QCOMPARE(second.value("offeredTo").toString(), "Bea");
        QCOMPARE(second.value("caller").toString(), "+4930111");
        QCOMPARE(second.value("start").toDouble(), 1699999990000.0);
        // Both callers count and only c2's stamp, 10 s before now, gives the longest; the 0 passed
        // is not used since there is a board.
        QCOMPARE(QueueText::summary(view, 0, now), "2 waiting · longest 0:10");
        // Without a board, the passed count of 5 is shown.
        QCOMPARE(QueueText::summary(QVariant(), 5, now), "5 waiting");
        // True as soon as any board in the list has a waiting caller.
        QVERIFY(QueueText::anyoneWaiting(QList<QueueBoard>{other, board}));
        QVERIFY(!QueueText::anyoneWaiting(QList<QueueBoard>{other}));
    }
};

// No GUI application is needed, since only text helpers are tested.
QTEST_GUILESS_MAIN(QueueTextTest)
#include "QueueTextTest.moc"
