#include "platform/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <thread>

using namespace kq;
using Transport = SingleInstance::Transport;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Transport)

// The running app is this test; the second launch is the real palvox-kq binary.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    static QString appPath() { return qEnvironmentVariable("KQ_APP"); }

private slots:
    void acceptsOnlyKqmobileUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("redirect") << "kqmobile://oauth/callback?code=a%2Bb&state=x" << true;
        QTest::newRow("bare scheme") << "kqmobile:x" << true;
        QTest::newRow("upper-case scheme") << "KQMOBILE://oauth/callback" << false;
        QTest::newRow("leading space") << " kqmobile://oauth/callback" << false;
        QTest::newRow("embedded newline") << "kqmobile://oauth/callback\nactivate" << false;
        QTest::newRow("longer scheme") << "kqmobile-x://oauth/callback" << false;
        QTest::newRow("file") << "file:///home/user/kqmobile:" << false;
        QTest::newRow("https") << "https://pbx.example/?kqmobile:" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("huge") << "kqmobile://oauth/callback?code=" + QString(9000, u'a') << false;
    }
    void acceptsOnlyKqmobileUrls()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(SingleInstance::isAcceptedUrl(text), accepted);
        const auto argument = SingleInstance::urlArgument({"palvox-kq", "--flag", text});
        QCOMPARE(argument, accepted ? std::optional(text) : std::nullopt);
    }

    void secondLaunchHandsOver_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("url"); // none: a plain activation
        QTest::addColumn<bool>("busy");                  // the running app answers late
        const QString redirect = QStringLiteral("kqmobile://oauth/callback?code=c&state=s");
        for (const Transport transport : {Transport::Auto, Transport::LocalSocket}) {
            const char* name = transport == Transport::Auto ? "bus" : "socket";
            QTest::addRow("%s: url", name)
                << transport << QStringList{redirect} << std::optional(redirect) << false;
            QTest::addRow("%s: url, running app busy", name)
                << transport << QStringList{redirect} << std::optional(redirect) << true;
            QTest::addRow("%s: no url", name)
                << transport << QStringList{} << std::optional<QString>() << false;
            QTest::addRow("%s: other url", name) << transport << QStringList{"file:///etc/passwd"}
                                                 << std::optional<QString>() << false;
        }
    }
    void secondLaunchHandsOver()
    {
        QFETCH(Transport, transport);
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, busy);
        if (transport == Transport::LocalSocket) {
            // A socket file left by a crashed instance must not block the new one.
            QFile stale(SingleInstance::socketPath());
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance primary(transport);
        QStringList urls;
        int activations = 0;
        connect(&primary, &SingleInstance::urlReceived, this,
                [&](const QString& received) { urls.append(received); });
        connect(&primary, &SingleInstance::activated, this, [&] { ++activations; });
        QCOMPARE(primary.start(std::nullopt), SingleInstance::Outcome::Primary);

        QProcess second;
        if (transport == Transport::LocalSocket) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
            second.setProcessEnvironment(env);
        }
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(appPath(), arguments);
        // A running app busy for a few seconds (a loaded machine) answers late, but answers.
        if (busy)
            std::this_thread::sleep_for(std::chrono::seconds(5));
        // The event loop must run while the second launch waits for this process's answer.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        if (url) {
            QTRY_COMPARE(urls, QStringList{*url});
            QCOMPARE(activations, 0);
        } else {
            QTRY_COMPARE(activations, 1);
            QVERIFY(urls.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
