#include "data/API.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "platform/Keychain.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using namespace kq;

// A whole browser sign-in: the dashboard's page, the browser handing the redirect to
// "xdg-open", a second palvox-kq passing it to the running app (this test), the code exchange
// and the refresh token in the desktop keyring.
class SignInTest : public QObject {
    Q_OBJECT

    // Registers palvox-kq as the handler of kqmobile: URLs in this test's own XDG folders.
    static void registerUrlHandler()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(!data.isEmpty() && !config.isEmpty());
        QVERIFY(QDir().mkpath(data + "/applications"));
        QFile desktop(data + "/applications/net.palvox.kq.desktop");
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=palvox KQ\nExec=" +
                      qgetenv("KQ_APP") + " %u\nMimeType=x-scheme-handler/kqmobile;\n");
        desktop.close();
        QFile mimeapps(config + "/mimeapps.list");
        QVERIFY(mimeapps.open(QIODevice::WriteOnly));
        mimeapps.write("[Default Applications]\nx-scheme-handler/kqmobile=net.palvox.kq.desktop\n");
    }

private slots:
    void signsInThroughBrowserRedirect()
    {
        registerUrlHandler();
        devpbx::DevPbx pbx;
        QVERIFY(pbx.start(QStringLiteral("/dash")));
        API api(pbx.serverUrl());

        SingleInstance app;
        QStringList received;
        connect(&app, &SingleInstance::urlReceived, this,
                [&](const QString& url) { received.append(url); });
        QCOMPARE(app.start(std::nullopt), SingleInstance::Outcome::Primary);

        // The browser: open the sign-in page and take the redirect it answers with.
        const API::Authorization sign = API::authorize(pbx.serverUrl());
        QNetworkAccessManager browser;
        QNetworkRequest pageRequest(sign.url);
        pageRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> page(browser.get(pageRequest));
        QSignalSpy pageDone(page.get(), &QNetworkReply::finished);
        QVERIFY(pageDone.wait(10000));
        const QByteArray location = page->rawHeader("Location");
        QVERIFY(location.startsWith("kqmobile://oauth/callback?"));

        QProcess xdgOpen;
        xdgOpen.setProcessChannelMode(QProcess::ForwardedChannels);
        xdgOpen.start(QStringLiteral("xdg-open"), {QString::fromUtf8(location)});
        QTRY_VERIFY_WITH_TIMEOUT(xdgOpen.state() == QProcess::NotRunning, 30000);
        QCOMPARE(xdgOpen.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);
        QCOMPARE(received.constFirst().toUtf8(), location);

        // What the session will do with the redirect: check the state, exchange the code.
        const QUrlQuery query(QUrl(received.constFirst()).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), sign.state);
        const auto exchanged = test::await(api.exchange(
            query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), sign.verifier));
        QVERIFY2(exchanged.value, qPrintable(exchanged.message()));

        const std::optional<QString> stored =
            Keychain::get(API::keychainService, pbx.serverUrl().toString());
        QVERIFY(stored);
        QVERIFY(pbx.oauth().isRefreshTokenValid(*stored));
        QVERIFY(api.hasRefreshToken());
        // A new client for the same server (the next launch) is signed in from the keyring.
        API nextLaunch(pbx.serverUrl());
        const auto me = test::await(nextLaunch.send(QStringLiteral("api/me"), "GET"));
        QVERIFY2(me.value, qPrintable(me.message()));
        QCOMPARE(pbx.requests("POST", "oauth/token").size(), 2);
        // The renewed refresh token is kept in the background: the test ends once it is.
        QTRY_VERIFY_WITH_TIMEOUT(!Keychain::changesPending(), 30000);
    }
};

QTEST_GUILESS_MAIN(SignInTest)
#include "SignInTest.moc"
