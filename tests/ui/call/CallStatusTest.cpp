#include "CallStatus.h"
#include "CallClock.h"

#include <QSignalSpy>
#include <QTest>

using kq::PhoneActiveCall;
using kq::ui::CallClock;
using kq::ui::CallStatus;
using Status = PhoneActiveCall::Status;

namespace {

const QDateTime noon = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

PhoneActiveCall callWith(Status status, bool held = false, bool transferring = false,
                         std::optional<QDateTime> connectedAt = std::nullopt)
{
    PhoneActiveCall call;
    call.remote = QStringLiteral("+4930123");
    call.status = status;
    call.held = held;
    call.transferring = transferring;
    call.connectedAt = connectedAt;
    return call;
}

} // namespace

// The status words the call window and the tray panel share, and the time they count.
class CallStatusTest : public QObject {
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void elapsed_data();
    void elapsed();
    void followsTheClockOnlyWhileCounting();
    void noCallNoWords();
    void wallClockWithoutAGivenOne();
};

void CallStatusTest::words_data()
{
    QTest::addColumn<PhoneActiveCall>("call");
    QTest::addColumn<QString>("text");
    const QDateTime before = noon.addSecs(-30);
    // The first matching rule wins; the flags count only once connected.
    QTest::newRow("calling") << callWith(Status::Calling) << QStringLiteral("Calling…");
    QTest::newRow("ringing though held")
        << callWith(Status::Ringing, true) << QStringLiteral("Ringing…");
    QTest::newRow("incoming though transferring")
        << callWith(Status::Incoming, false, true) << QStringLiteral("Incoming call");
    QTest::newRow("transferring and held")
        << callWith(Status::Connected, true, true, before) << QStringLiteral("Transferring…");
    QTest::newRow("held") << callWith(Status::Connected, true, false, before)
                          << QStringLiteral("On hold");
    QTest::newRow("connected without a time") << callWith(Status::Connected) << QString();
    QTest::newRow("connected") << callWith(Status::Connected, false, false, before)
                               << QStringLiteral("0:30");
}

void CallStatusTest::words()
{
    QFETCH(PhoneActiveCall, call);
    QFETCH(QString, text);
    CallClock clock;
    clock.setNow(noon);
    CallStatus status;
    status.setClock(&clock);
    status.setCall(call);
    QCOMPARE(status.text(), text);
}

void CallStatusTest::elapsed_data()
{
    QTest::addColumn<int>("ago");
    QTest::addColumn<QString>("text");
    // Minutes and seconds below an hour, then hours; a connect time ahead of the clock (another
    // machine's clock) shows no negative time.
    QTest::newRow("42 s") << 42 << QStringLiteral("0:42");
    QTest::newRow("59:59") << 3599 << QStringLiteral("59:59");
    QTest::newRow("one hour") << 3600 << QStringLiteral("1:00:00");
    QTest::newRow("1:02:03") << 3723 << QStringLiteral("1:02:03");
    QTest::newRow("ahead of the clock") << -5 << QStringLiteral("0:00");
}

void CallStatusTest::elapsed()
{
    QFETCH(int, ago);
    QFETCH(QString, text);
    QCOMPARE(
        CallStatus::textFor(callWith(Status::Connected, false, false, noon.addSecs(-ago)), noon),
        text);
}

void CallStatusTest::followsTheClockOnlyWhileCounting()
{
    CallClock clock;
    clock.setNow(noon);
    CallStatus status;
    status.setClock(&clock);
    status.setCall(callWith(Status::Connected, false, false, noon.addSecs(-59)));
    QCOMPARE(status.text(), QStringLiteral("0:59"));
    QVERIFY(status.counting());

    QSignalSpy changed(&status, &CallStatus::textChanged);
    clock.setNow(noon.addSecs(1));
    QCOMPARE(status.text(), QStringLiteral("1:00"));
    QCOMPARE(changed.count(), 1);

    // Held: the words stay while the clock moves on, and the time picks up where the clock is.
    status.setCall(callWith(Status::Connected, true, false, noon.addSecs(-59)));
    QVERIFY(!status.counting());
    QCOMPARE(status.text(), QStringLiteral("On hold"));
    clock.setNow(noon.addSecs(120));
    QCOMPARE(status.text(), QStringLiteral("On hold"));
    status.setCall(callWith(Status::Connected, false, false, noon.addSecs(-59)));
    QCOMPARE(status.text(), QStringLiteral("2:59"));
}

void CallStatusTest::noCallNoWords()
{
    CallStatus status;
    status.setCall(callWith(Status::Incoming));
    QCOMPARE(status.text(), QStringLiteral("Incoming call"));
    status.setHasCall(false);
    QCOMPARE(status.text(), QString());
    QVERIFY(!status.counting());
}

void CallStatusTest::wallClockWithoutAGivenOne()
{
    // A clock that goes away leaves the status on the wall clock, not on a dangling one.
    CallStatus status;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    {
        CallClock clock;
        clock.setNow(start.addSecs(3600));
        status.setClock(&clock);
        status.setCall(callWith(Status::Connected, false, false, start));
        QCOMPARE(status.text(), QStringLiteral("1:00:00"));
    }
    QCOMPARE(status.clock(), nullptr);
    status.setCall(callWith(Status::Connected, false, false, start.addSecs(-7)));
    // The wall clock has moved on by whatever this took: at least the 7 seconds.
    QVERIFY2(status.text().startsWith(QStringLiteral("0:")), qPrintable(status.text()));
    QVERIFY2(status.text() >= QStringLiteral("0:07"), qPrintable(status.text()));
}

QTEST_MAIN(CallStatusTest)
#include "CallStatusTest.moc"
