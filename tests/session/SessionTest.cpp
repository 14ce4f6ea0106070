#include "session/Session.h"
#include "data/Account.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/FakeCore.h"
#include "fakes/MemoryKeychain.h"
#include "fakes/SimulatedAudioEngine.h"
#include "fakes/StderrCapture.h"
#include "live/Topic.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/DeviceRegistration.h"
#include "session/DirectoryStore.h"
#include "session/ServerChoice.h"
#include "session/SessionFeature.h"
#include "session/Voicemail.h"
#include "telephony/CallAudio.h"
#include "telephony/Phone.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace kq;
using namespace std::chrono_literals;

namespace {

// A part that notes when it was loaded and reset, and whether the live feed ran by then.
class NotingFeature : public SessionFeature {
public:
    NotingFeature(QString name, QStringList& notes, Session*& session)
        : m_name(std::move(name)), m_notes(notes), m_session(session)
    {}
    QCoro::Task<> load() override
    {
        m_notes.append(m_name + (m_session->live().isRunning() ? ":load" : ":load-before-live"));
        co_return;
    }
    void reset() override { m_notes.append(m_name + ":reset"); }

private:
    QString m_name;
    QStringList& m_notes;
    Session*& m_session;
};

// The in-process development dashboard, a Phone on the fake core and a Session between them,
// with the secrets in memory and the browser standing by.
struct Rig {
    std::shared_ptr<MemoryKeychain> keychain = MemoryKeychain::install();
    devpbx::DevPbx pbx;
    fakes::FakeCore core;
    fakes::SimulatedAudio sound;
    std::unique_ptr<Phone> phone;
    std::unique_ptr<Session> session;
    Session* sessionPtr = nullptr;
    QList<QUrl> opened;
    QStringList notes;
    NotingFeature first{QStringLiteral("first"), notes, sessionPtr};
    NotingFeature second{QStringLiteral("second"), notes, sessionPtr};

    explicit Rig(bool withServer = true)
    {
        if (withServer) {
            if (!pbx.start(QStringLiteral("/dash")))
                qFatal("the development dashboard did not start");
            Settings().setValue(ServerChoice::serverKey, pbx.serverUrl().toString());
        }
        launch(Account::load());
    }
    ~Rig()
    {
        session.reset();
        phone.reset();
        Keychain::setBackend(nullptr);
    }

    // The app launched again: a phone with the account kept, its password not read yet, and a
    // new session.
    void relaunch()
    {
        session.reset();
        launch(Account::loadWithoutPassword());
    }

    // A phone with this account and a session over it with the two features.
    void launch(Account account)
    {
        phone = std::make_unique<Phone>(core.factory(), std::move(account),
                                        std::make_unique<CallAudio>(sound.factory(), 0.01));
        session =
            std::make_unique<Session>(*phone, [this](const QUrl& url) { opened.append(url); });
        sessionPtr = session.get();
        session->addFeature(first);
        session->addFeature(second);
    }

    void storeRefreshToken()
    {
        keychain->set(API::keychainService, session->api()->keychainAccount(),
                      pbx.oauth().grantRefreshToken());
    }

    // What the browser is sent back with from the authorize page last opened (once the
    // sign-in has found the server answering and opened it).
    QString browse()
    {
        if (!QTest::qWaitFor([this] { return !opened.isEmpty(); }, 10000))
            return {};
        QNetworkAccessManager browser;
        QNetworkRequest request(opened.constLast());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        done.wait(10000);
        return QString::fromUtf8(reply->rawHeader("Location"));
    }

    // Signs in through the browser and waits for the set-up to end.
    bool signIn()
    {
        session->beginSignIn();
        const auto outcome = test::await(session->handleRedirect(browse()));
        return outcome.done && !outcome.error && session->state() == Session::State::SignedIn;
    }

    QStringList routes() const
    {
        QStringList out;
        for (const devpbx::HttpRequest& request : pbx.requests())
            out.append(QString::fromLatin1(request.method + ' ' + request.route));
        return out;
    }

    void setEdges(const QJsonArray& edges, bool srtp = false)
    {
        QJsonObject sip = pbx.company().data().value(QStringLiteral("sip")).toObject();
        sip.insert(QStringLiteral("edge"), edges);
        sip.insert(QStringLiteral("srtp"), srtp);
        sip.insert(QStringLiteral("password"), QStringLiteral("sip-secret"));
        pbx.company().data().insert(QStringLiteral("sip"), sip);
    }

    // The phone started with an account kept from before any set-up, and registered.
    Account startPhone()
    {
        Account account;
        account.server = QStringLiteral("127.0.0.1:5060");
        account.realm = QStringLiteral("127.0.0.1");
        account.username = QStringLiteral("old");
        account.password = QStringLiteral("old-secret");
        account.transport = QStringLiteral("tcp");
        phone->setAccount(account);
        phone->start();
        core.sendRegistration(*core.client(), core::RegistrationState::registered());
        return account;
    }

    std::optional<QString> installId() const
    {
        return keychain->get(DeviceRegistration::installService,
                             DeviceRegistration::installAccount);
    }
};

QJsonObject edge(const char* host, int port, const char* transport)
{
    return {{"host", host}, {"port", port}, {"transport", transport}};
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        Settings::setFilePath(m_dir.filePath(QStringLiteral("kq-%1.ini"))
                                  .arg(QString::fromLatin1(QTest::currentTestFunction()) +
                                       QString::fromLatin1(QTest::currentDataTag())));
    }

    void serverChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("none") << QString() << ServerChoice::defaultServer;
        QTest::newRow("local development address")
            << ServerChoice::localServer.toString() << ServerChoice::defaultServer;
        QTest::newRow("another server")
            << "https://pbx.example.org/dash" << QUrl("https://pbx.example.org/dash");
        QTest::newRow("not a web address") << "file:///etc/passwd" << ServerChoice::defaultServer;
        QTest::newRow("named for this run")
            << "https://pbx.example.org/dash" << QUrl("http://127.0.0.1:4567/dash");
        QTest::newRow("named for this run, unusable")
            << "https://pbx.example.org/dash" << QUrl("https://pbx.example.org/dash");
    }
    void serverChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QUrl, expected);
        if (!stored.isEmpty())
            Settings().setValue(ServerChoice::serverKey, stored);
        const QByteArray tag = QTest::currentDataTag();
        if (tag.startsWith("named for this run"))
            qputenv(ServerChoice::serverEnvironment,
                    tag.endsWith("unusable") ? QByteArray("127.0.0.1:4567")
                                             : QByteArray("http://127.0.0.1:4567/dash"));
        const auto unset = qScopeGuard([] { qunsetenv(ServerChoice::serverEnvironment); });
        Rig rig(false);
        QCOMPARE(rig.session->server(), expected);
        QCOMPARE(rig.session->api()->server(), expected);
        QCOMPARE(rig.session->state(), Session::State::Loading);
        // The stored value is left as it was.
        QCOMPARE(Settings().string(ServerChoice::serverKey), stored);
    }

    void setServerReplacesClientAndAbandonsSignIn()
    {
        Rig rig;
        QSignalSpy serverChanged(rig.session.get(), &Session::serverChanged);
        const API* before = rig.session->api();
        const quint64 generation = rig.session->generation();
        Settings().remove(ServerChoice::serverKey);
        rig.session->setServer(rig.pbx.serverUrl());
        QCOMPARE(serverChanged.size(), 0);
        QVERIFY(rig.session->api() != before);
        QVERIFY(rig.session->generation() != generation);
        QCOMPARE(Settings().string(ServerChoice::serverKey), rig.pbx.serverUrl().toString());

        // A sign-in begun here is not finished against another server.
        rig.session->beginSignIn();
        const QString redirect = rig.browse();
        QVERIFY(redirect.startsWith(QLatin1String("kqmobile:")));
        rig.session->setServer(QUrl(QStringLiteral("http://127.0.0.1:9/other")));
        QCOMPARE(serverChanged.size(), 1);
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        rig.session->setServer(rig.pbx.serverUrl());
        rig.pbx.clearRequests();
        QVERIFY(test::await(rig.session->handleRedirect(redirect)).done);
        QCOMPARE(rig.routes(), QStringList());
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QVERIFY(!rig.session->error());
    }

    // A typed server address is taken only as an http or https address with a host; a bare
    // "host:port" would otherwise be stored with the host as its scheme.
    void chooseServer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QUrl>("taken");
        QTest::newRow("https") << " https://pbx.example.org/dash/ "
                               << QUrl("https://pbx.example.org/dash");
        QTest::newRow("http with port") << "http://127.0.0.1:8443" << QUrl("http://127.0.0.1:8443");
        QTest::newRow("bare host and port") << "pbx.example.com:8443" << QUrl();
        QTest::newRow("no host") << "https://" << QUrl();
        QTest::newRow("other scheme") << "ftp://pbx.example.org" << QUrl();
        QTest::newRow("empty") << "" << QUrl();
    }
    void chooseServer()
    {
        QFETCH(QString, typed);
        QFETCH(QUrl, taken);
        Rig rig(false);
        const QUrl before = rig.session->server();
        const QString refusal = rig.session->chooseServer(typed);
        QCOMPARE(refusal.isEmpty(), taken.isValid());
        QCOMPARE(rig.session->server(), taken.isValid() ? taken : before);
    }

    void errorAssignmentsAreLoggedEachTime()
    {
        Rig rig(false);
        QSignalSpy changed(rig.session.get(), &Session::errorChanged);
        fakes::StderrCapture stderrCapture;
        rig.session->setError(QStringLiteral("HTTP 500: boom"));
        rig.session->setError(QStringLiteral("HTTP 500: boom"));
        rig.session->setError(std::nullopt);
        const QByteArray logged = stderrCapture.read();
        QCOMPARE(logged.count("[api] HTTP 500: boom"), 2);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(rig.session->errorText(), QString());
    }

    void redirect_data()
    {
        // How the browser's redirect is changed before it reaches the app; %S the right state,
        // %C the right code.
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("as sent") << "kqmobile://oauth/callback?state=%S&code=%C"
                                 << "" << true;
        QTest::newRow("scheme in capitals") << "KQMOBILE://oauth/callback?state=%S&code=%C"
                                            << "" << false;
        QTest::newRow("web scheme") << "https://oauth/callback?state=%S&code=%C"
                                    << "" << false;
        QTest::newRow("no scheme") << "oauth/callback?state=%S&code=%C"
                                   << "" << false;
        // A link that does not answer the pending sign-in (another program's, a web page's) is
        // ignored: the browser's real redirect after it still signs in.
        QTest::newRow("other state") << "kqmobile://oauth/callback?state=x&code=%C"
                                     << "" << false;
        QTest::newRow("no state") << "kqmobile://oauth/callback?code=%C"
                                  << "" << false;
        QTest::newRow("first of two states counts")
            << "kqmobile://oauth/callback?state=x&state=%S&code=%C"
            << "" << false;
        QTest::newRow("other state with an error")
            << "kqmobile://oauth/callback?state=x&error=access_denied"
            << "" << false;
        QTest::newRow("second state is not looked at")
            << "kqmobile://oauth/callback?state=%S&state=x&code=%C"
            << "" << true;
        QTest::newRow("error wins over code")
            << "kqmobile://oauth/callback?state=%S&error=access_denied&code=%C"
            << "The sign-in did not complete. Please sign in again." << true;
        QTest::newRow("error without value") << "kqmobile://oauth/callback?state=%S&error&code=%C"
                                             << "" << true;
        QTest::newRow("no code") << "kqmobile://oauth/callback?state=%S"
                                 << "The sign-in did not complete. Please sign in again." << true;
        QTest::newRow("code without value")
            << "kqmobile://oauth/callback?code&state=%S"
            << "The sign-in did not complete. Please sign in again." << true;
        QTest::newRow("code the server never gave")
            << "kqmobile://oauth/callback?state=%S&code=forged"
            << "The sign-in did not complete. Please sign in again." << true;
    }
    void redirect()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, error);
        QFETCH(bool, consumed);
        Rig rig;
        rig.session->beginSignIn();
        QCOMPARE(rig.session->state(), Session::State::SigningIn);
        const QUrl location(rig.browse());
        QCOMPARE(rig.opened.size(), 1);
        const QUrlQuery sent(location);
        const QString state = sent.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded);
        const QString code = sent.queryItemValue(QStringLiteral("code"), QUrl::FullyEncoded);
        redirect.replace(QLatin1String("%S"), state).replace(QLatin1String("%C"), code);

        fakes::StderrCapture stderrCapture;
        QVERIFY(test::await(rig.session->handleRedirect(redirect)).done);
        const QByteArray logged = stderrCapture.read();
        // Only a link of the app's own scheme that is set aside is worth a line.
        QCOMPARE(logged.contains("[session] ignored a sign-in link"),
                 !consumed && redirect.startsWith(QLatin1String("kqmobile:")));
        QVERIFY(!logged.contains(code.toUtf8()));
        if (!consumed) {
            QCOMPARE(rig.session->state(), Session::State::SigningIn);
            QVERIFY(!rig.session->error());
            QCOMPARE(rig.pbx.requests("POST", "oauth/token").size(), 0);
        } else if (error.isEmpty()) {
            QCOMPARE(rig.session->state(), Session::State::SignedIn);
            QCOMPARE(rig.session->errorText(), QString());
        } else {
            QCOMPARE(rig.session->state(), Session::State::SignedOut);
            QCOMPARE(rig.session->errorText(), error);
        }
        // Whatever the redirect did, the right one afterwards works only if the sign-in is
        // still pending.
        const QString right = location.toString(QUrl::FullyEncoded);
        const int exchanges = int(rig.pbx.requests("POST", "oauth/token").size());
        QVERIFY(test::await(rig.session->handleRedirect(right)).done);
        QCOMPARE(int(rig.pbx.requests("POST", "oauth/token").size()),
                 exchanges + (consumed ? 0 : 1));
    }

    // The browser is opened only for a server that answers; one that does not ends the sign-in
    // at once with the reason, and the sign-in can be cancelled while the server is asked.
    void signInAsksTheServerFirst()
    {
        Rig rig;
        QSignalSpy checking(rig.session.get(), &Session::checkingServerChanged);
        rig.session->setServer(QUrl(QStringLiteral("http://127.0.0.1:9")));
        rig.session->beginSignIn();
        QCOMPARE(rig.session->state(), Session::State::SigningIn);
        QVERIFY(rig.session->checkingServer());
        QTRY_COMPARE_WITH_TIMEOUT(rig.session->state(), Session::State::SignedOut, 15000);
        QVERIFY(!rig.session->checkingServer());
        QCOMPARE(checking.size(), 2);
        QVERIFY(rig.opened.isEmpty());
        const QString error = rig.session->errorText();
        QVERIFY2(error.startsWith(QLatin1String("http://127.0.0.1:9 does not answer (")) &&
                     error.contains(QLatin1String("refused")),
                 qPrintable(error));

        // A server that takes the connection and says nothing: cancelled while it is asked,
        // and nothing opens once the check gives up.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        rig.session->setServer(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
        rig.session->api()->setBound(API::AnswerKind::Probe, {1024, 500ms});
        rig.session->beginSignIn();
        QVERIFY(rig.session->checkingServer());
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        std::unique_ptr<QTcpSocket> asked(silent.nextPendingConnection());
        rig.session->cancelSignIn();
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QVERIFY(!rig.session->checkingServer());
        QVERIFY(!rig.session->error());
        // Left to give up (the app hangs up at the probe's deadline): still signed out, with
        // no text and no browser.
        QTRY_COMPARE_WITH_TIMEOUT(asked->state(), QAbstractSocket::UnconnectedState, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QVERIFY(!rig.session->error());
        QVERIFY(rig.opened.isEmpty());

        // Not cancelled, it ends with the reason, a sentence of its own, inside one sentence.
        rig.session->beginSignIn();
        QTRY_COMPARE_WITH_TIMEOUT(rig.session->state(), Session::State::SignedOut, 10000);
        QCOMPARE(rig.session->errorText(),
                 QStringLiteral("http://127.0.0.1:%1 does not answer (The server's answer was "
                                "too slow). Check the address under “Other server”.")
                     .arg(silent.serverPort()));
        QVERIFY(rig.opened.isEmpty());

        // The server answers: on to the browser.
        rig.session->setServer(rig.pbx.serverUrl());
        rig.session->beginSignIn();
        QVERIFY(!rig.browse().isEmpty());
        QVERIFY(!rig.session->checkingServer());
        QCOMPARE(rig.session->state(), Session::State::SigningIn);
    }

    // Back to the default server, the one this run was started for, from any other: the choice
    // is not kept for the next launches.
    void useDefaultServer()
    {
        Rig rig;
        rig.session->setServer(QUrl(QStringLiteral("http://127.0.0.1:9")));
        qputenv(ServerChoice::serverEnvironment, rig.pbx.serverUrl().toString().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv(ServerChoice::serverEnvironment); });
        QCOMPARE(rig.session->defaultServer(), rig.pbx.serverUrl());
        rig.session->useDefaultServer();
        QCOMPARE(rig.session->server(), rig.pbx.serverUrl());
        QCOMPARE(rig.session->api()->server(), rig.pbx.serverUrl());
        QVERIFY(!Settings().contains(ServerChoice::serverKey));
        qunsetenv(ServerChoice::serverEnvironment);
        QCOMPARE(rig.session->defaultServer(), ServerChoice::defaultServer);
    }

    void restoreWithoutTokenSendsNothing()
    {
        Rig rig;
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QCOMPARE(rig.routes(), QStringList());
        QCOMPARE(rig.core.clientCount(), 0);
    }

    void signInSetsUpInOrder()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "udp"), edge("127.0.0.1", 5070, "tcp"),
                      edge("127.0.0.1", 5061, "tls")});
        QSignalSpy finished(rig.session.get(), &Session::setUpFinished);
        QVERIFY(rig.signIn());
        QCOMPARE(finished.size(), 1);
        // The server's address is asked first (its answer does not matter), then the sign-in.
        QCOMPARE(rig.pbx.requests().at(0).path, QStringLiteral("/dash"));
        QCOMPARE(rig.routes().mid(1, 3),
                 (QStringList{"GET oauth/authorize", "POST oauth/token", "GET api/me"}));
        QCOMPARE(rig.routes().at(4), QStringLiteral("PUT api/me/app-device"));
        QCOMPARE(rig.notes, (QStringList{"first:load", "second:load"}));
        QVERIFY(rig.session->me());
        QCOMPARE(rig.session->me()->id, rig.pbx.company().meId());
        // The parts load once the device is registered: the directory and the newest history
        // page among them.
        const QStringList sent = rig.routes();
        QVERIFY(sent.indexOf(QStringLiteral("GET api/directory")) > 4);
        QVERIFY(sent.indexOf(QRegularExpression(QStringLiteral("^GET api/calls"))) > 4);
        QVERIFY(rig.session->directory().hasDirectory());
        QVERIFY(rig.session->history().hasLoaded());
        // The merged history tells the user's calls apart by the user's extension and name and
        // the phone's SIP user name.
        const CallHistoryIdentity identity = rig.session->historyItems().identity();
        QCOMPARE(identity.extension, rig.session->me()->extension_);
        QCOMPARE(identity.name, std::optional<QString>(rig.session->me()->name));
        QCOMPARE(identity.userNames, QSet<QString>{QStringLiteral("1001")});
        QCOMPARE(rig.session->historyItems().rowCount(), 50);

        // The device: this install, named after the user, on Linux.
        const std::optional<QString> installId = rig.installId();
        QVERIFY(installId);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(*installId)
                    .hasMatch());
        const QJsonObject body =
            QJsonDocument::fromJson(rig.pbx.requests("PUT", "api/me/app-device").at(0).body)
                .object();
        QCOMPARE(body.value("installId").toString(), *installId);
        QCOMPARE(body.value("platform").toString(), QStringLiteral("linux"));
        QCOMPARE(body.value("name").toString(),
                 QStringLiteral("Linux of ") + rig.session->me()->name);
        const QString deviceId = Settings().string(DeviceRegistration::deviceIdKey);
        QVERIFY(rig.pbx.company().find("devices", deviceId, "deviceId"));

        // The phone runs with the first TCP or TLS edge, as the core must reach it.
        QCOMPARE(rig.core.clientCount(), 1);
        const core::SipAccount sip = rig.core.client()->account;
        QCOMPARE(sip.server, QStringLiteral("127.0.0.1:5070"));
        QCOMPARE(sip.tls, false);
        QCOMPARE(sip.username, QStringLiteral("1001"));
        QCOMPARE(sip.password, QStringLiteral("sip-secret"));
        QCOMPARE(Account::load(), rig.phone->account());

        // The live feed connects with the session's token.
        QTRY_VERIFY_WITH_TIMEOUT(rig.session->live().connected(), 10000);
    }

    void edgeChoice_data()
    {
        QTest::addColumn<QJsonArray>("edges");
        QTest::addColumn<bool>("srtp");
        QTest::addColumn<QString>("server"); // empty: no edge fits
        QTest::addColumn<QString>("transport");
        QTest::newRow("only other transports")
            << QJsonArray{edge("127.0.0.1", 5060, "udp"), edge("127.0.0.1", 443, "wss")} << false
            << ""
            << "";
        QTest::newRow("TLS in capitals")
            << QJsonArray{edge("127.0.0.1", 5061, "TLS")} << false << ""
            << "";
        QTest::newRow("no edges") << QJsonArray{} << false << ""
                                  << "";
        QTest::newRow("tls before tcp")
            << QJsonArray{edge("127.0.0.1", 5060, "udp"), edge("edge.example", 5061, "tls"),
                          edge("127.0.0.1", 5060, "tcp")}
            << true << "edge.example:5061"
            << "tls";
        QTest::newRow("IPv6 edge") << QJsonArray{edge("::1", 5060, "tcp")} << false << "[::1]:5060"
                                   << "tcp";
    }
    void edgeChoice()
    {
        QFETCH(QJsonArray, edges);
        QFETCH(bool, srtp);
        QFETCH(QString, server);
        QFETCH(QString, transport);
        Rig rig;
        rig.setEdges(edges, srtp);
        rig.storeRefreshToken();
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.session->state(), Session::State::SignedIn);
        if (server.isEmpty()) {
            QCOMPARE(rig.session->errorText(),
                     QStringLiteral("The sign-in did not complete. Please sign in again."));
            QVERIFY(!rig.session->live().isRunning());
            QCOMPARE(rig.notes, QStringList());
            QVERIFY(!Settings().contains(DeviceRegistration::deviceIdKey));
            QCOMPARE(rig.core.clientCount(), 0);
            return;
        }
        QCOMPARE(rig.phone->account().server, server);
        QCOMPARE(rig.phone->account().transport, transport);
        QCOMPARE(rig.phone->account().srtp, srtp);
        QCOMPARE(rig.core.client()->account.tls, transport == QLatin1String("tls"));
        QCOMPARE(rig.core.client()->account.srtpRequired, srtp);
    }

    // A relaunch shows the signed-in screens once the set-up has asked for the lists: building
    // them then holds up none of the requests the lists wait for. A server slow to say who the
    // user is still has them shown, loading, a moment after the set-up began.
    void relaunchShowsScreensOnceListsAreAsked_data()
    {
        QTest::addColumn<bool>("slowServer");
        QTest::newRow("server answers") << false;
        QTest::newRow("server slow") << true;
    }
    void relaunchShowsScreensOnceListsAreAsked()
    {
        QFETCH(bool, slowServer);
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        rig.relaunch();
        rig.notes.clear();
        if (slowServer)
            rig.pbx.setFault("GET", "api/me", devpbx::Fault::delayed(2s));
        // What the set-up had done when the screens were asked for.
        QStringList atShown;
        connect(rig.session.get(), &Session::stateChanged, rig.session.get(), [&rig, &atShown] {
            if (rig.session->state() == Session::State::SignedIn)
                atShown = rig.notes + QStringList{rig.session->me() ? "me" : "no me"};
        });
        [[maybe_unused]] auto password = test::start(rig.session->loadSipPassword());
        const auto restored = test::start(rig.session->restore());
        QCOMPARE(rig.session->state(), Session::State::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(rig.session->state(), Session::State::SignedIn, 10000);
        if (slowServer) {
            QCOMPARE(atShown, QStringList{"no me"});
            QVERIFY(!restored->done);
        } else {
            QCOMPARE(atShown, (QStringList{"first:load", "second:load", "me"}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(restored->done, 10000);
        QCOMPARE(rig.notes, (QStringList{"first:load", "second:load"}));
        QCOMPARE(rig.session->errorText(), QString());
        QCOMPARE(rig.pbx.requests("PUT", "api/me/app-device").size(), 1);
    }

    // A launch after a sign-in, with a keyring that answers slowly: the main loop runs while it
    // reads, the refresh token is read once, and the device is resumed with the SIP password
    // the phone had to wait for, not registered again.
    void relaunchWithSlowKeyringResumesTheDevice()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        const QString password = rig.phone->account().password;
        QVERIFY(!password.isEmpty());
        rig.relaunch();
        QVERIFY(rig.phone->account().password.isEmpty());
        rig.pbx.clearRequests();
        const auto tokenReads = [&rig] {
            return rig.keychain->readCount(API::keychainService,
                                           rig.session->api()->keychainAccount());
        };
        const int readsBefore = tokenReads();
        rig.keychain->answerAfter(100ms);

        bool ticked = false;
        QTimer::singleShot(0, rig.session.get(), [&ticked] { ticked = true; });
        const auto restored = test::start(rig.session->restore());
        const auto loaded = test::start(rig.session->loadSipPassword());
        QVERIFY(!restored->done);
        QVERIFY(!loaded->done);
        QTRY_VERIFY_WITH_TIMEOUT(restored->done, 20000);
        QVERIFY(ticked);
        QVERIFY(loaded->done);
        QCOMPARE(rig.session->state(), Session::State::SignedIn);
        QCOMPARE(rig.session->errorText(), QString());
        QCOMPARE(tokenReads() - readsBefore, 1);
        QCOMPARE(rig.pbx.requests("PUT", "api/me/app-device").size(), 0);
        QCOMPARE(rig.phone->account().password, password);
        QVERIFY(rig.core.client());
        QCOMPARE(rig.core.client()->account.password, password);
    }

    void storedDeviceIsReused_data()
    {
        QTest::addColumn<bool>("deviceIdStored");
        QTest::addColumn<bool>("ofAnotherServer"); // the device was registered elsewhere
        QTest::addColumn<bool>("clientRunning");
        QTest::addColumn<QStringList>("operations"); // of the client the set-up left running
        QTest::addColumn<int>("registrations");
        QTest::newRow("device and running client")
            << true << false << true << QStringList{"start", "reregister"} << 0;
        QTest::newRow("device, phone stopped")
            << true << false << false << QStringList{"start"} << 0;
        QTest::newRow("no device id") << false << false << true << QStringList{"start"} << 1;
        // Its SIP account is another system's: registering with it would leave the phone
        // offline, so this server is asked for a device of its own.
        QTest::newRow("device of another server")
            << true << true << true << QStringList{"start"} << 1;
    }
    void storedDeviceIsReused()
    {
        QFETCH(bool, deviceIdStored);
        QFETCH(bool, ofAnotherServer);
        QFETCH(bool, clientRunning);
        QFETCH(QStringList, operations);
        QFETCH(int, registrations);
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        const QString installId = *rig.installId();
        if (!deviceIdStored)
            Settings().remove(DeviceRegistration::deviceIdKey);
        if (ofAnotherServer)
            Settings().setValue(DeviceRegistration::deviceServerKey,
                                QStringLiteral("http://127.0.0.1:9/"));
        if (!clientRunning)
            rig.phone->stop();
        rig.pbx.clearRequests();
        const int clients = rig.core.clientCount();

        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.session->errorText(), QString());
        QCOMPARE(int(rig.pbx.requests("PUT", "api/me/app-device").size()), registrations);
        if (registrations)
            QCOMPARE(QJsonDocument::fromJson(rig.pbx.requests("PUT", "api/me/app-device")[0].body)
                         .object()
                         .value("installId")
                         .toString(),
                     installId);
        const int expectedClients = clients + (clientRunning && !registrations ? 0 : 1);
        QCOMPARE(rig.core.clientCount(), expectedClients);
        QCOMPARE(rig.core.client()->operations, operations);
    }

    void keyringWriteFailureIsShown_data()
    {
        QTest::addColumn<bool>("duringExchange");
        QTest::newRow("code exchange") << true;
        QTest::newRow("device registration") << false;
    }
    void keyringWriteFailureIsShown()
    {
        QFETCH(bool, duringExchange);
        Rig rig;
        if (duringExchange) {
            rig.keychain->failWrites(QStringLiteral("the keyring is locked"));
            rig.session->beginSignIn();
            QVERIFY(test::await(rig.session->handleRedirect(rig.browse())).done);
            QCOMPARE(rig.session->state(), Session::State::SignedOut);
        } else {
            rig.storeRefreshToken();
            rig.keychain->failWrites(QStringLiteral("the keyring is locked"));
            QVERIFY(test::await(rig.session->restore()).done);
            QCOMPARE(rig.session->state(), Session::State::SignedIn);
            // Nothing registered that the next launch could not find again.
            QCOMPARE(rig.pbx.requests("PUT", "api/me/app-device").size(), 0);
            QVERIFY(!Settings().contains(DeviceRegistration::deviceIdKey));
            QVERIFY(!rig.session->live().isRunning());
        }
        QVERIFY2(rig.session->errorText().contains(QLatin1String("the keyring is locked")),
                 qPrintable(rig.session->errorText()));
    }

    // The set-up registers this computer while a call is up (the phone was started with the
    // account kept from before): the call goes on, and the phone takes the new account once it
    // has ended.
    void deviceRegistrationDuringACallKeepsTheCall()
    {
        Rig rig;
        const Account before = rig.startPhone();
        QCOMPARE(rig.core.clientCount(), 1);
        const auto call = rig.core.newCall(QStringLiteral("1002"));
        rig.core.sendIncoming(*rig.core.client(), call);
        QTRY_VERIFY(rig.phone->activeCall().has_value());

        rig.storeRefreshToken();
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.pbx.requests("PUT", "api/me/app-device").size(), 1);
        QVERIFY(rig.phone->activeCall().has_value());
        QCOMPARE(rig.core.clientCount(), 1);
        QVERIFY(rig.core.client()->running);
        QVERIFY(!rig.core.client()->operations.contains(QStringLiteral("stop")));

        rig.core.sendCallState(*rig.core.client(), call->callId(),
                               core::CallState::ended(QStringLiteral("remote")));
        QTRY_VERIFY(!rig.phone->activeCall().has_value());
        QTRY_COMPARE(rig.core.clientCount(), 2);
        QVERIFY(rig.phone->account() != before);
    }

    void sipPasswordKeptBeforeDeviceCounts()
    {
        // The install id is there already; only the SIP password cannot be kept.
        Rig rig;
        rig.keychain->set(DeviceRegistration::installService, DeviceRegistration::installAccount,
                          QStringLiteral("11111111-2222-3333-4444-555555555555"));
        rig.storeRefreshToken();
        // The access token is held before the keyring fills up.
        QVERIFY(test::await(rig.session->api()->validToken()).value);
        rig.keychain->failWrites(QStringLiteral("no space"));
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.pbx.requests("PUT", "api/me/app-device").size(), 1);
        QVERIFY(rig.session->errorText().contains(QLatin1String("no space")));
        QVERIFY(!Settings().contains(DeviceRegistration::deviceIdKey));
        QCOMPARE(rig.core.clientCount(), 0);
    }

    void failedRegistrationKeepsInstallIdAndRetries()
    {
        Rig rig;
        rig.session->setRetryDelays(20ms, 40ms);
        rig.storeRefreshToken();
        rig.pbx.setFault("PUT", "api/me/app-device", devpbx::Fault::status(503, "busy"));
        QSignalSpy finished(rig.session.get(), &Session::setUpFinished);
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.session->errorText(),
                 QStringLiteral("The server could not answer. Please try again later."));
        QVERIFY(rig.session->retryPending());
        QVERIFY(finished.wait(10000));
        // The retry presents the install id made before the first request, and the passing
        // failure is no longer shown.
        const auto registrations = rig.pbx.requests("PUT", "api/me/app-device");
        QCOMPARE(registrations.size(), 2);
        for (const devpbx::HttpRequest& request : registrations)
            QCOMPARE(QJsonDocument::fromJson(request.body).object().value("installId").toString(),
                     *rig.installId());
        QCOMPARE(rig.session->errorText(), QString());
        QCOMPARE(rig.notes, (QStringList{"first:load", "second:load"}));
    }

    void setUpRetriesWhenNetworkReturns()
    {
        Rig rig;
        rig.session->setRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
        rig.storeRefreshToken();
        rig.pbx.setFault("GET", "api/me", devpbx::Fault::status(502, "bad gateway"));
        // What tells of the network's return is loaded on this signal, not before.
        QSignalSpy scheduled(rig.session.get(), &Session::retryScheduled);
        QVERIFY(test::await(rig.session->restore()).done);
        QVERIFY(!rig.session->errorText().isEmpty());
        QVERIFY(rig.session->retryPending());
        QCOMPARE(scheduled.size(), 1);
        QSignalSpy finished(rig.session.get(), &Session::setUpFinished);
        rig.session->networkAvailable();
        QVERIFY(finished.wait(10000));
        QVERIFY(!rig.session->retryPending());
        QCOMPARE(rig.session->errorText(), QString());
    }

    void lastingFailureIsNotRetried()
    {
        Rig rig;
        rig.session->setRetryDelays(10ms, 10ms);
        rig.storeRefreshToken();
        rig.pbx.setFault("GET", "api/me", devpbx::Fault::status(404, "{}"));
        QSignalSpy scheduled(rig.session.get(), &Session::retryScheduled);
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.session->errorText(), QStringLiteral("The server no longer has this."));
        QVERIFY(!rig.session->retryPending());
        QCOMPARE(scheduled.size(), 0);
        QCOMPARE(rig.session->state(), Session::State::SignedIn);
    }

    void signedOutSetUpResetsWithoutText()
    {
        Rig rig;
        // A refresh token the server no longer knows.
        rig.keychain->set(API::keychainService, rig.session->api()->keychainAccount(),
                          QStringLiteral("rt+unknown"));
        QVERIFY(test::await(rig.session->restore()).done);
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QVERIFY(!rig.session->error());
        QCOMPARE(rig.notes, (QStringList{"first:reset", "second:reset"}));
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("removeDevice");
        QTest::addColumn<bool>("deviceIdStored");
        QTest::addColumn<int>("deleteStatus"); // 0: the server's own answer
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QString>("error");
        const QStringList both{"DELETE api/devices/%1", "POST oauth/revoke"};
        QTest::newRow("remove this computer") << true << true << 0 << both << "";
        QTest::newRow("keep this computer")
            << false << true << 0 << QStringList{"POST oauth/revoke"} << "";
        QTest::newRow("remove, no device id")
            << true << false << 0 << QStringList{"POST oauth/revoke"} << "";
        QTest::newRow("device already gone") << true << true << 404 << both << "";
        QTest::newRow("deletion fails") << true << true << 500 << both
                                        << "This computer could not be removed: The server could "
                                           "not answer. Please try again later.";
    }
    void signOut()
    {
        QFETCH(bool, removeDevice);
        QFETCH(bool, deviceIdStored);
        QFETCH(int, deleteStatus);
        QFETCH(QStringList, routes);
        QFETCH(QString, error);
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        const QString deviceId = Settings().string(DeviceRegistration::deviceIdKey);
        const QString refreshToken =
            *rig.keychain->get(API::keychainService, rig.session->api()->keychainAccount());
        // The feed's upgrade is not part of what the sign-out sends.
        QTRY_VERIFY_WITH_TIMEOUT(rig.session->live().connected(), 10000);
        if (!deviceIdStored)
            Settings().remove(DeviceRegistration::deviceIdKey);
        if (deleteStatus)
            rig.pbx.setFault("DELETE", "api/devices/" + deviceId,
                             devpbx::Fault::status(deleteStatus, "down"));
        rig.pbx.clearRequests();
        rig.notes.clear();

        QVERIFY(test::await(rig.session->signOut(removeDevice)).done);
        QStringList expected;
        for (const QString& route : routes)
            expected.append(route.contains(u'%') ? route.arg(deviceId) : route);
        QStringList sent = rig.routes();
        sent.removeAll(QStringLiteral("POST oauth/token")); // an access renewal may come first
        QCOMPARE(sent, expected);
        QCOMPARE(rig.session->errorText(), error);
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QVERIFY(!rig.pbx.oauth().isRefreshTokenValid(refreshToken));
        QVERIFY(!rig.keychain->get(API::keychainService, rig.session->api()->keychainAccount()));
        QCOMPARE(bool(rig.pbx.company().find("devices", deviceId, "deviceId")),
                 !removeDevice || !deviceIdStored || deleteStatus != 0);
        QCOMPARE(rig.notes, (QStringList{"first:reset", "second:reset"}));
    }

    void resetEmptiesTheUsersState()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        QTRY_VERIFY_WITH_TIMEOUT(rig.session->live().connected(), 10000);
        // What the user was looking at on the live feed.
        rig.session->live().subscribe(live::Topic::call(QStringLiteral("call-9")));
        rig.session->live().subscribe(live::Topic::conference(QStringLiteral("conf-a")));
        rig.session->live().watchQueues({QStringLiteral("q-support")});
        rig.session->live().follow(QStringLiteral("sip-call-1"));
        rig.session->setError(QStringLiteral("HTTP 500: earlier"));
        const QString user = rig.phone->account().username;
        QVERIFY(rig.keychain->get(Account::keychainService, user));
        const quint64 generation = rig.session->generation();
        rig.notes.clear();

        rig.session->reset();
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QCOMPARE(rig.session->errorText(), QStringLiteral("HTTP 500: earlier"));
        QVERIFY(!rig.session->me());
        QVERIFY(rig.session->generation() != generation);
        QCOMPARE(rig.notes, (QStringList{"first:reset", "second:reset"}));
        QVERIFY(!rig.session->directory().hasDirectory());
        QVERIFY(rig.session->history().rows().isEmpty());
        QVERIFY(!rig.session->historyItems().identity().extension);
        QVERIFY(!rig.session->historyItems().identity().name);
        QVERIFY(!Settings().contains(DeviceRegistration::deviceIdKey));
        QVERIFY(rig.installId());
        // No one's feed subscribes to this user's calls, conferences or queues.
        Live& live = rig.session->live();
        QVERIFY(!live.isRunning());
        QCOMPARE(live.topics(), (QSet<QString>{live::Topic::presence(), live::Topic::myCalls()}));
        QVERIFY(!live.followedSipCallId());
        QVERIFY(live.presence().isEmpty());
        QVERIFY(live.myCalls().isEmpty());
        QVERIFY(live.boards().isEmpty());
        // The phone is stopped on the fallback account; the user's SIP password is gone.
        QVERIFY(!rig.phone->client());
        QVERIFY(rig.phone->account().username.isEmpty());
        QCOMPARE(rig.phone->account().server, Account::defaultServer);
        QVERIFY(!rig.keychain->get(Account::keychainService, user));
    }

    void answersAfterResetAreDropped_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("user record") << "api/me";
        QTest::newRow("device registration") << "api/me/app-device";
    }
    void answersAfterResetAreDropped()
    {
        QFETCH(QString, route);
        Rig rig;
        rig.storeRefreshToken();
        rig.pbx.setFault({}, route, devpbx::Fault::delayed(300ms));
        auto restore = test::start(rig.session->restore());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.pbx.requests({}, route).isEmpty(), 10000);
        rig.session->reset();
        QSignalSpy meChanged(rig.session.get(), &Session::meChanged);
        QTRY_VERIFY_WITH_TIMEOUT(restore->done, 10000);
        QCOMPARE(rig.pbx.requests({}, route).at(0).status, 200);
        QCOMPARE(meChanged.size(), 0);
        QVERIFY(!rig.session->me());
        QCOMPARE(rig.session->state(), Session::State::SignedOut);
        QVERIFY(!Settings().contains(DeviceRegistration::deviceIdKey));
        QCOMPARE(rig.core.clientCount(), 0);
        QVERIFY(!rig.session->live().isRunning());
    }

    // The app quits (or a test ends) while a part's load is still on its way: the set-up must
    // end quietly once its answer comes, with the session and its parts gone.
    void destroyedDuringSetUp_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("queues") << "api/me/queues";
        QTest::newRow("directory") << "api/directory";
        QTest::newRow("history") << "api/calls";
        QTest::newRow("voicemail") << "api/voicemail-boxes/vm-201/messages";
    }
    void destroyedDuringSetUp()
    {
        QFETCH(QString, route);
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        rig.storeRefreshToken();
        rig.pbx.setFault("GET", route, devpbx::Fault::delayed(300ms));
        auto restore = test::start(rig.session->restore());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.pbx.requests("GET", route).isEmpty(), 10000);
        QVERIFY(!restore->done);
        rig.session.reset();
        rig.sessionPtr = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(restore->done, 10000);
        QVERIFY(!restore->error);
    }

    // The parts load side by side and every request has a deadline: a directory that does not
    // answer holds back neither the history nor the voicemail, and stops loading at its deadline.
    void aStalledPartHoldsNoOtherBack()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        rig.session->api()->setBound(API::AnswerKind::List,
                                     {API::defaultBound(API::AnswerKind::List).bytes, 4s});
        rig.pbx.setFault("GET", "api/directory", devpbx::Fault::delayed(60s));
        rig.session->beginSignIn();
        auto signIn = test::start(rig.session->handleRedirect(rig.browse()));
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.session->history().hasLoaded() && rig.session->voicemail().loaded(), 10000);
        QVERIFY(rig.session->directory().loading());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session->directory().loading(), 10000);
        QVERIFY(!rig.session->directory().hasDirectory());
        QTRY_VERIFY_WITH_TIMEOUT(signIn->done, 10000);
        // The server answers again: so does the directory.
        QVERIFY(test::await(rig.session->directory().load()).done);
        QVERIFY(rig.session->directory().hasDirectory());
        QVERIFY(!rig.session->directory().loading());
    }

    void changingServerDuringExchangeShowsNothing()
    {
        Rig rig;
        rig.session->beginSignIn();
        const QString redirect = rig.browse();
        rig.pbx.setFault("POST", "oauth/token", devpbx::Fault::delayed(2s));
        auto handled = test::start(rig.session->handleRedirect(redirect));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.pbx.requests("POST", "oauth/token").isEmpty(), 10000);
        rig.session->setServer(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QTRY_VERIFY_WITH_TIMEOUT(handled->done, 10000);
        QVERIFY(!handled->error);
        QVERIFY(!rig.session->error());
        QVERIFY(rig.session->state() != Session::State::SignedIn);
    }

    void pendingDialSurvivesRegistration()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        rig.phone->dialWhenRegistered(QStringLiteral("202"));
        QVERIFY(rig.signIn());
        QCOMPARE(rig.phone->pendingDial(), std::optional<QString>(QStringLiteral("202")));
        QVERIFY(rig.phone->client());
    }

    // What follows the calls needs no window and no app entry: the live feed follows the call
    // in progress from the moment it is active and lets go when no call is left, and each
    // ended call of the user's reloads the history's first page a moment later.
    void callsAreFollowedAndReloadTheHistory()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QSignalSpy setUp(rig.session.get(), &Session::setUpFinished);
        QVERIFY(rig.signIn());
        QVERIFY(setUp.size() == 1 || setUp.wait(10000));
        rig.session->setHistoryRefreshDelay(20ms);
        QTRY_VERIFY(rig.core.client());
        rig.core.sendRegistration(*rig.core.client(), core::RegistrationState::registered());
        const QString history = QStringLiteral("api/calls");
        const qsizetype loads = rig.pbx.requests("GET", history).size();

        const auto call = rig.core.newCall(QStringLiteral("1002"));
        rig.core.sendIncoming(*rig.core.client(), call);
        QTRY_VERIFY(rig.phone->activeSipCallId().has_value());
        QCOMPARE(rig.session->live().followedSipCallId(), rig.phone->activeSipCallId());
        QCOMPARE(rig.pbx.requests("GET", history).size(), loads);

        rig.core.sendCallState(*rig.core.client(), call->callId(),
                               core::CallState::ended(QStringLiteral("remote")));
        QTRY_VERIFY(!rig.phone->activeSipCallId().has_value());
        QVERIFY(!rig.session->live().followedSipCallId());
        QTRY_COMPARE_WITH_TIMEOUT(rig.pbx.requests("GET", history).size(), loads + 1, 5000);

        // A call of the user's that this computer never carried (the server turned it away
        // for do-not-disturb, or it rang elsewhere) reloads it too once it is over.
        QTRY_VERIFY_WITH_TIMEOUT(rig.session->live().connected(), 10000);
        rig.pbx.live().upsertCall({{"id", "call-dnd"},
                                   {"direction", "inbound"},
                                   {"from", QJsonObject{{"number", "203"}}},
                                   {"to", QJsonObject{{"number", "201"}}},
                                   {"state", "ringing"}});
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session->live().myCalls().isEmpty(), 5000);
        QTRY_VERIFY(!rig.session->history().loading());
        QCOMPARE(rig.pbx.requests("GET", history).size(), loads + 1);
        rig.pbx.live().endCall(QStringLiteral("call-dnd"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.pbx.requests("GET", history).size(), loads + 2, 5000);
    }

    // Either may go first: a caller who rings after the session has gone is named without the
    // session's colleagues, and a session that goes after the phone touches it no more.
    void sessionAndPhoneGoInEitherOrder_data()
    {
        QTest::addColumn<bool>("sessionFirst");
        QTest::newRow("session first") << true;
        QTest::newRow("phone first") << false;
    }
    void sessionAndPhoneGoInEitherOrder()
    {
        QFETCH(bool, sessionFirst);
        Rig rig(false);
        if (!sessionFirst) {
            rig.phone.reset();
            rig.session.reset();
            return;
        }
        rig.startPhone();
        rig.session.reset();
        rig.core.sendIncoming(*rig.core.client(), rig.core.newCall(QStringLiteral("1002")));
        QTRY_VERIFY(rig.phone->activeCall().has_value());
    }

    // The phone system away and back: a registration that failed meanwhile registers again as
    // soon as the server answers a request, or the live feed connects again, rather than
    // after its back-off. A request nobody answers, or a registered phone, asks nothing.
    void registrationReturnsWithTheServer()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        Live& live = rig.session->live();
        QTRY_VERIFY_WITH_TIMEOUT(live.connected(), 10000);
        const auto client = rig.core.client();
        const auto reregisters = [&client] {
            return client->operations.count(QStringLiteral("reregister"));
        };
        const auto sendRegistration = [&](const core::RegistrationState& state,
                                          Phone::Registration::Kind kind) {
            rig.core.sendRegistration(*client, state);
            rig.core.drain();
            QTRY_COMPARE(rig.phone->registration().kind, kind);
        };
        const auto fail = [&] {
            sendRegistration(core::RegistrationState::failed("no answer"),
                             Phone::Registration::Kind::Failed);
        };
        const auto liveBack = [&] {
            rig.pbx.live().dropConnections();
            QTRY_VERIFY_WITH_TIMEOUT(!live.connected(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(live.connected(), 20000);
        };

        // A request nobody answers (dropped every time: the network layer asks again once).
        fail();
        rig.pbx.setFault("GET", "api/directory", devpbx::Fault::dropConnection(-1));
        QVERIFY(test::await(rig.session->directory().load()).done);
        QVERIFY(rig.session->directory().error());
        QCOMPARE(reregisters(), 0);
        // The next one is answered.
        rig.pbx.clearFaults();
        QVERIFY(test::await(rig.session->directory().load()).done);
        QCOMPARE(reregisters(), 1);

        // The live feed comes back.
        fail();
        liveBack();
        QCOMPARE(reregisters(), 2);

        // Registered, the phone is left alone.
        sendRegistration(core::RegistrationState::registered(),
                         Phone::Registration::Kind::Registered);
        QVERIFY(test::await(rig.session->directory().load()).done);
        liveBack();
        QCOMPARE(reregisters(), 2);
    }

    void refusedLiveTokenIsRenewed()
    {
        Rig rig;
        rig.setEdges({edge("127.0.0.1", 5060, "tcp")});
        QVERIFY(rig.signIn());
        Live& live = rig.session->live();
        QTRY_VERIFY_WITH_TIMEOUT(live.connected(), 10000);
        // The dashboard restarted: the access token the app holds means nothing to it now.
        rig.pbx.oauth().revokeAccessTokens();
        const qsizetype renewals = rig.pbx.requests("POST", "oauth/token").size();
        rig.pbx.live().dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!live.connected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(live.connected(), 20000);
        QVERIFY(rig.pbx.requests("POST", "oauth/token").size() > renewals);
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "SessionTest.moc"
