/*
 * Checks that a SIP client made by createSipClient registers with a locally started registrar over
 * TCP, UDP and TLS, and fails with the expected reason on a wrong password or a rejected
 * certificate. One SipEdge, started in initTestCase, serves every row. Each row builds an account,
 * starts the client and reads the delegate's recorded registration events by index. A second
 * data-driven test checks that malformed account settings make construction throw an
 * InvalidSettings error.
 */
#include "CoreEvents.h"
#include "SipEdge.h"

#include "core/CoreError.h"
#include "core/CreateSipClient.h"

#include <QTest>

using kq::core::RegistrationState;
using kq::core::SipAccount;
using kq::devpbx::SipEdge;

// Lets the QTest data columns below hold the Transport enum.
Q_DECLARE_METATYPE(SipEdge::Transport)

// Registration against a real registrar over each transport, with digest authentication and
// certificate checks.
class SipRegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The only user is alice with this password, so the "wrong password" row is refused with a
        // digest challenge failure.
        m_edge = std::make_unique<SipEdge>(QList<SipEdge::User>{{"alice", "alice-secret"}});
        // If the registrar cannot start, initTestCase fails and QtTest skips every test function.
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
    }
    void cleanupTestCase() { m_edge.reset(); }

    void registers_data()
    {
        QTest::addColumn<SipEdge::Transport>("transport");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("ca");      // "edge", "foreign" or empty (system store)
        QTest::addColumn<QString>("name");    // expected server name; empty: the host
        QTest::addColumn<QString>("failure"); // empty: registers
        QTest::newRow("tcp") << SipEdge::Transport::Tcp << "alice-secret"
                             << ""
                             << ""
                             << "";
        QTest::newRow("udp") << SipEdge::Transport::Udp << "alice-secret"
                             << ""
                             << ""
                             << "";
        QTest::newRow("tls, by address") << SipEdge::Transport::Tls << "alice-secret"
                                         << "edge"
                                         << ""
                                         << "";
        QTest::newRow("tls, by name") << SipEdge::Transport::Tls << "alice-secret"
                                      << "edge" << SipEdge::serverName() << "";
        QTest::newRow("wrong password") << SipEdge::Transport::Tcp << "wrong"
                                        << ""
                                        << ""
                                        << "401 Unauthorized";
        QTest::newRow("tls, unknown CA") << SipEdge::Transport::Tls << "alice-secret"
                                         << "foreign"
                                         << ""
                                         << "certificate";
        QTest::newRow("tls, wrong name") << SipEdge::Transport::Tls << "alice-secret"
                                         << "edge"
                                         << "other.kq.test"
                                         << "certificate";
    }
    void registers()
    {
        QFETCH(SipEdge::Transport, transport);
        QFETCH(QString, password);
        QFETCH(QString, ca);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        // The fifth field is true only for TLS, so TCP and UDP rows never use TLS settings.
        SipAccount account{m_edge->server(transport),
                           {},
                           "alice",
                           password,
                           transport == SipEdge::Transport::Tls,
                           std::nullopt,
                           false};
        // With an empty ca the account keeps its default trust; any value other than "edge" picks
        // the foreign CA file, paired with the expected server name.
        if (!ca.isEmpty())
            account.tlsTrust = {ca == "edge" ? m_edge->caFile() : m_edge->foreignCaFile(), name};
        auto delegate = std::make_shared<RecordingDelegate>();
        auto client = kq::core::createSipClient(account, delegate);
        client->start();
        // start() must report Registering as the very first event, at index 0.
        QCOMPARE(delegate->waitRegistration(RegistrationState::Kind::Registering), 0);
        if (failure.isEmpty()) {
            // waitRegistration returns the index of the matching event, or a negative value on
            // timeout, so at > 0 also means it came after the initial Registering.
            const int at = delegate->waitRegistration(RegistrationState::Kind::Registered);
            // On failure the message shows the last reported text, or "no event".
            QVERIFY2(at > 0, qPrintable(lastRegistration(*delegate)));
            client->stop();
        } else {
            const int at = delegate->waitRegistration(RegistrationState::Kind::Failed);
            QVERIFY2(at > 0, qPrintable(lastRegistration(*delegate)));
            QVERIFY2(delegate->at(at).registration.text.contains(failure),
                     qPrintable(delegate->at(at).registration.text));
            // A zero timeout only scans events already recorded from index 0, so no Registered may
            // appear anywhere after a failure.
            QVERIFY(delegate->waitRegistration(RegistrationState::Kind::Registered, 0, 0) < 0);
            client->stop();
        }
        // The count is taken after stop(), so destroying the client must add no further events.
        const int after = delegate->size();
        client.reset();
        QCOMPARE(delegate->size(), after); // nothing after stop()
    }

    void invalidAccounts_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::newRow("no server") << ""
                                   << "alice";
        QTest::newRow("port out of range") << "127.0.0.1:70000"
                                           << "alice";
        QTest::newRow("bad port") << "127.0.0.1:x"
                                  << "alice";
        QTest::newRow("header in host") << "127.0.0.1\r\nX: y:5060"
                                        << "alice";
        QTest::newRow("no user") << "127.0.0.1:5060"
                                 << "";
        QTest::newRow("unknown parameter") << "127.0.0.1:5060;maddr=x"
                                           << "alice";
    }
    void invalidAccounts()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        // Every other field is valid, so only the server or user string can cause the rejection.
        SipAccount account{server, {}, user, "pw", false, std::nullopt, false};
        try {
            // Construction alone must throw; reaching QFAIL means the bad settings were accepted.
            kq::core::createSipClient(account, std::make_shared<RecordingDelegate>());
            QFAIL("accepted");
        } catch (const kq::core::CoreError& e) {
            QCOMPARE(e.kind(), kq::core::CoreError::Kind::InvalidSettings);
        }
    }

private:
    static QString lastRegistration(const RecordingDelegate& d)
    {
        // The events are read into a local copy before taking the last one; with none recorded,
        // the text is "no event".
        const auto events = d.events();
        return events.empty() ? QStringLiteral("no event") : events.back().registration.text;
    }

    std::unique_ptr<SipEdge> m_edge;
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(SipRegistrationTest)
#include "SipRegistrationTest.moc"
