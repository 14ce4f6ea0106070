// Phone end to end: the real core registering at a Kamailio edge on loopback, baresip as the
#include "platform/PrivateFiles.h"
// colleagues at the far end, and the real call audio on PulseAudio's null devices.
#include "FarEnd.h"
#include "PhoneTestAccess.h"
#include "SipEdge.h"

#include "core/CreateSipClient.h"
#include "data/Settings.h"
#include "telephony/CallAudio.h"
#include "telephony/Phone.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <QTest>
#include <algorithm>

using namespace kq;
using devpbx::FarEnd;
using devpbx::SipEdge;
using Kind = Phone::Registration::Kind;
using Status = Phone::ActiveCall::Status;

namespace {
constexpr int kSipTimeout = 20000;
}

class PhoneSipTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void registersWithTheStoredAccount();
    void dialsATrimmedNumberWithAudio();
    void answersHoldsSwapsAndHangsUp();
    void rejectsACallerWhileBusy();
    void dialsAQueuedNumberOnceRegistered();
    // Last: the restarted edge no longer knows the far end's colleagues.
    void showsRegisteredWhileTheCoreRetries();

private:
    Account account() const;
    void makePhone();
    // Starts the phone and waits for the registration.
    bool registerPhone();
    // Waits until the active call is connected to `remote` with its audio running.
    bool connectedTo(const QString& remote);
    // baresip's events of one type so far, and waiting for more of them.
    qsizetype farEvents(const QString& type, const QString& user = {}) const;
    bool farSees(const QString& type, const QString& user, qsizetype count);

    std::unique_ptr<SipEdge> m_edge;
    // Two colleagues in one baresip, 1002 and 1003, both answering by themselves.
    std::unique_ptr<FarEnd> m_far;
    std::unique_ptr<Phone> m_phone;
};

void PhoneSipTest::initTestCase()
{
    m_edge = std::make_unique<SipEdge>(QList<SipEdge::User>{
        {"1001", "ours-secret"}, {"1002", "colleague-secret"}, {"1003", "second-secret"}});
    QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
    const quint16 udp = m_edge->port(SipEdge::Transport::Udp);
    m_far = std::make_unique<FarEnd>(
        QList<FarEnd::Account>{{"1002", "colleague-secret"}, {"1003", "second-secret"}}, udp);
    QVERIFY2(m_far->start(), qPrintable(m_far->error()));
}

void PhoneSipTest::cleanupTestCase()
{
    m_phone.reset();
    m_far.reset();
    m_edge.reset();
}

void PhoneSipTest::init()
{
    PrivateFiles::remove(Recents::defaultFile());
}

void PhoneSipTest::cleanup()
{
    if (m_phone)
        m_phone->stop();
    m_phone.reset();
    // Whatever a failed test left ringing at the far ends goes away before the next one.
    m_far->command("hangupall");
    // The phone unregisters on its own loop; until that has reached the edge, a call to 1001
    // would also ring the last test's device (and time out there).
    if (m_edge->running())
        QVERIFY2(QTest::qWaitFor([this] { return m_edge->contactCount("1001") == 0; }, 10000),
                 qPrintable(m_edge->error()));
}

Account PhoneSipTest::account() const
{
    Account account;
    account.server = m_edge->server(SipEdge::Transport::Tcp);
    account.username = "1001";
    account.password = "ours-secret";
    account.transport = "tcp";
    return account;
}

void PhoneSipTest::makePhone()
{
    m_phone = std::make_unique<Phone>(core::createSipClient, account());
}

bool PhoneSipTest::registerPhone()
{
    m_phone->start();
    return QTest::qWaitFor([this] { return m_phone->registration().kind == Kind::Registered; },
                           kSipTimeout);
}

bool PhoneSipTest::connectedTo(const QString& remote)
{
    return QTest::qWaitFor(
        [&] {
            const auto call = m_phone->activeCall();
            return call && call->remote == remote && call->status == Status::Connected &&
                   !m_phone->startingCall();
        },
        kSipTimeout);
}

qsizetype PhoneSipTest::farEvents(const QString& type, const QString& user) const
{
    const auto events = m_far->events();
    return std::count_if(events.begin(), events.end(), [&](const QJsonObject& event) {
        return event.value("type").toString() == type &&
               (user.isEmpty() ||
                event.value("accountaor").toString() == "sip:" + user + "@127.0.0.1");
    });
}

bool PhoneSipTest::farSees(const QString& type, const QString& user, qsizetype count)
{
    return QTest::qWaitFor([&] { return farEvents(type, user) >= count; }, kSipTimeout);
}

void PhoneSipTest::registersWithTheStoredAccount()
{
    makePhone();
    QList<Kind> seen;
    connect(m_phone.get(), &Phone::registrationStateChanged, this,
            [&] { seen << m_phone->registration().kind; });
    QVERIFY(registerPhone());
    QCOMPARE(seen.last(), Kind::Registered);
    QVERIFY(seen.indexOf(Kind::Registering) >= 0);
    QVERIFY(seen.indexOf(Kind::Registering) < seen.indexOf(Kind::Registered));
    QVERIFY(!seen.contains(Kind::Failed));

    m_phone->stop();
    QCOMPARE(m_phone->registration().kind, Kind::Off);
    QVERIFY(!m_phone->client());
}

void PhoneSipTest::dialsATrimmedNumberWithAudio()
{
    makePhone();
    QVERIFY(registerPhone());
    const auto answered = farEvents("CALL_ESTABLISHED", "1002");
    const auto closed = farEvents("CALL_CLOSED");
    m_phone->dial("  1002 ");
    QVERIFY(farSees("CALL_ESTABLISHED", "1002", answered + 1));
    QVERIFY(connectedTo("1002"));
    QVERIFY2(!m_phone->lastError(), qPrintable(m_phone->lastError().value_or("")));
    // Sound flows both ways: the null source's microphone frames go out, the colleague's come in.
    QTRY_VERIFY_WITH_TIMEOUT(PhoneTestAccess::liveCounters(*m_phone) &&
                                 PhoneTestAccess::liveCounters(*m_phone)->micFrames > 10 &&
                                 PhoneTestAccess::liveCounters(*m_phone)->packetsIn > 10 &&
                                 PhoneTestAccess::liveCounters(*m_phone)->packetsOut > 10,
                             kSipTimeout);

    const QUuid uuid = m_phone->activeCall()->uuid;
    m_phone->hangUp(uuid);
    QVERIFY(!m_phone->activeCall());
    QVERIFY(farSees("CALL_CLOSED", {}, closed + 1));
    const auto entry = m_phone->recents().entries().first();
    QCOMPARE(entry.id, uuid);
    QCOMPARE(entry.remote, "1002");
    QVERIFY(entry.answered);
    QVERIFY(!entry.isInProgress());
    QVERIFY(!entry.failure);
}

void PhoneSipTest::answersHoldsSwapsAndHangsUp()
{
    makePhone();
    QVERIFY(registerPhone());
    const auto closed = farEvents("CALL_CLOSED");
    m_far->command("uafind", "sip:1002@127.0.0.1");
    m_far->command("dial", "sip:1001@127.0.0.1");
    QTRY_VERIFY_WITH_TIMEOUT(
        m_phone->activeCall() && m_phone->activeCall()->status == Status::Incoming, kSipTimeout);
    QCOMPARE(m_phone->activeCall()->remote, "1002");
    const QUuid first = m_phone->activeCall()->uuid;
    m_phone->primaryAction();
    QVERIFY(connectedTo("1002"));

    m_phone->toggleHold();
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->activeCall()->held, kSipTimeout);
    QVERIFY(PhoneTestAccess::audio(*m_phone).muted());

    m_phone->dial("1003"); // the first call is on hold already: it is not held again
    QVERIFY(connectedTo("1003"));
    const QUuid second = m_phone->activeCall()->uuid;
    QCOMPARE(m_phone->heldCall()->uuid, first);
    QVERIFY(!PhoneTestAccess::audio(*m_phone).muted());

    m_phone->swap();
    QCOMPARE(m_phone->activeCall()->uuid, first);
    QCOMPARE(m_phone->heldCall()->uuid, second);
    QTRY_VERIFY_WITH_TIMEOUT(!m_phone->activeCall()->held && m_phone->heldCall()->held,
                             kSipTimeout);
    QVERIFY(!PhoneTestAccess::audio(*m_phone).muted());
    QVERIFY2(!m_phone->lastError(), qPrintable(m_phone->lastError().value_or("")));

    m_phone->hangUp(first);
    QCOMPARE(m_phone->activeCall()->uuid, second); // promoted, still on hold
    QVERIFY(PhoneTestAccess::audio(*m_phone).muted());
    QVERIFY(farSees("CALL_CLOSED", {}, closed + 1));
    m_phone->hangUp(second);
    QVERIFY(!m_phone->activeCall());
    QVERIFY(farSees("CALL_CLOSED", {}, closed + 2));

    const auto entries = m_phone->recents().entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].id, second);
    QCOMPARE(entries[0].remote, "1003");
    QVERIFY(!entries[0].incoming);
    QCOMPARE(entries[1].id, first);
    QCOMPARE(entries[1].remote, "1002");
    QVERIFY(entries[1].incoming);
    for (const auto& entry : entries) {
        QVERIFY(entry.answered);
        QVERIFY(!entry.isInProgress());
        QVERIFY(!entry.failure);
    }
}

void PhoneSipTest::rejectsACallerWhileBusy()
{
    makePhone();
    QVERIFY(registerPhone());
    m_phone->dial("1002");
    QVERIFY(connectedTo("1002"));
    const auto active = *m_phone->activeCall();

    const auto closed = farEvents("CALL_CLOSED");
    m_far->command("uafind", "sip:1003@127.0.0.1");
    m_far->command("dial", "sip:1001@127.0.0.1");
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->recents().entries().size() == 2, kSipTimeout);
    QVERIFY(farSees("CALL_CLOSED", {}, closed + 1)); // turned away at the far end too
    const auto missed = m_phone->recents().entries().first();
    QCOMPARE(missed.remote, "1003");
    QVERIFY(missed.incoming);
    QVERIFY(!missed.answered);
    QVERIFY(!missed.isInProgress());
    QCOMPARE(*m_phone->activeCall(), active); // the call in progress goes on
    QVERIFY(!m_phone->heldCall());
}

void PhoneSipTest::dialsAQueuedNumberOnceRegistered()
{
    const auto answered = farEvents("CALL_ESTABLISHED", "1002");
    makePhone();
    m_phone->dialWhenRegistered("1002"); // starts the client itself
    QVERIFY(m_phone->client());
    QCOMPARE(m_phone->pendingDial(), "1002");
    QVERIFY(connectedTo("1002"));
    QVERIFY(!m_phone->pendingDial());
    QVERIFY(farSees("CALL_ESTABLISHED", "1002", answered + 1));
    m_phone->hangUp(m_phone->activeCall()->uuid);
}

void PhoneSipTest::showsRegisteredWhileTheCoreRetries()
{
    makePhone();
    QVERIFY(registerPhone());
    QList<Kind> seen;
    QObject watching; // ends the connection with this function (cleanup() stops the phone)
    connect(m_phone.get(), &Phone::registrationStateChanged, &watching,
            [&] { seen << m_phone->registration().kind; });
    m_edge->kill();
    // The core reports registering and retries; the phone shows that only once a retry failed.
    QVERIFY(QTest::qWaitFor([this] { return m_phone->registration().kind == Kind::Failed; },
                            kSipTimeout));
    QCOMPARE(seen, QList<Kind>{Kind::Failed});
    QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
    QVERIFY(QTest::qWaitFor([this] { return m_phone->registration().kind == Kind::Registered; },
                            kSipTimeout));
    QCOMPARE(seen, (QList<Kind>{Kind::Failed, Kind::Registered}));
}

QTEST_GUILESS_MAIN(PhoneSipTest)
#include "PhoneSipTest.moc"
