#include "SipEdge.h"
#include "data/API.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "platform/Keychain.h"

#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace kq;

// The real app binary against the development dashboard and its SIP edge, with the desktop
// keyring on a private bus: a sign-in kept from an earlier run is restored at start-up without
// the browser, the computer is registered as the user's device, the phone registers at the edge
// and the live feed connects; a restart does the same without registering again.
class AppSessionTest : public QObject {
    Q_OBJECT

    struct App {
        QProcess process;
        App()
        {
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(qEnvironmentVariable("KQ_APP"), {});
        }
        ~App()
        {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(5000);
        }
        QByteArray output() { return process.readAll(); }
    };

private slots:
    void restoresWithoutBrowser()
    {
        const QString password = QUuid::createUuid().toString(QUuid::Id128).left(16);
        devpbx::SipEdge edge({{QStringLiteral("1001"), password}});
        QVERIFY2(edge.start(), qPrintable(edge.error()));
        devpbx::DevPbx pbx;
        QVERIFY(pbx.start(QStringLiteral("/dash")));
        QJsonObject sip = pbx.company().data().value(QStringLiteral("sip")).toObject();
        sip.insert(QStringLiteral("username"), QStringLiteral("1001"));
        sip.insert(QStringLiteral("password"), password);
        sip.insert(QStringLiteral("edge"),
                   QJsonArray{QJsonObject{{"host", edge.host()},
                                          {"port", edge.port(devpbx::SipEdge::Transport::Tcp)},
                                          {"transport", "tcp"}}});
        pbx.company().data().insert(QStringLiteral("sip"), sip);

        Settings().setValue(QStringLiteral("kq.server"), pbx.serverUrl().toString());
        QVERIFY(Keychain::set(API::keychainService, pbx.serverUrl().toString(),
                              pbx.oauth().grantRefreshToken()));

        QString deviceId;
        for (int launch = 1; launch <= 2; ++launch) {
            const int registers = edge.requestCount(QStringLiteral("REGISTER"), "1001");
            // The feed of the previous launch is gone first.
            QTRY_COMPARE_WITH_TIMEOUT(pbx.live().connectionCount(), 0, 10000);
            App app;
            QVERIFY(app.process.waitForStarted(10000));
            // The phone registers at the edge with the device's account.
            QTRY_VERIFY2_WITH_TIMEOUT(
                edge.requestCount(QStringLiteral("REGISTER"), "1001") > registers,
                qPrintable(QString::fromUtf8(app.output() + edge.log())), 60000);
            // The live feed connects with the restored sign-in.
            QTRY_VERIFY2_WITH_TIMEOUT(pbx.live().connectionCount() == 1,
                                      qPrintable(QString::fromUtf8(app.output())), 30000);
            // Registered once, on the first launch; the second finds its device.
            QCOMPARE(pbx.requests("PUT", "api/me/app-device").size(), 1);
            QCOMPARE(pbx.requests("GET", "oauth/authorize").size(), 0);
            const QString stored = Settings().string(QStringLiteral("kq.deviceId"));
            QVERIFY(!stored.isEmpty());
            if (launch == 1)
                deviceId = stored;
            QCOMPARE(stored, deviceId);
            QVERIFY(pbx.company().find(QStringLiteral("devices"), deviceId,
                                       QStringLiteral("deviceId")));
            QVERIFY(Keychain::get(QStringLiteral("net.palvox.kq.install"), QStringLiteral("id")));
        }
    }
};

QTEST_GUILESS_MAIN(AppSessionTest)
#include "AppSessionTest.moc"
