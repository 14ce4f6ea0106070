// What the dev PBX keeps between runs: in process (company changes, tokens, passwords) and as
// the program the run command starts (the same SIP account on the next run, a clean start with
// --fresh, nothing left in the temporary folder after SIGTERM).
#include "devpbx/PbxState.h"
#include "devpbx/DevPbx.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace kq;

namespace {

struct Run {
    QString password; // the app's SIP password, from the "sip user" line
    QString server;   // the first line
    int exitCode = -1;
};

} // namespace

class PbxStateTest : public QObject {
    Q_OBJECT

private slots:
    void keepsCompanyTokensAndPasswords()
    {
        QTemporaryDir dir;
        QString refresh;
        QString password;
        {
            devpbx::DevPbx pbx;
            devpbx::PbxState state(dir.filePath("state"));
            QVERIFY(!state.load(pbx));
            refresh = pbx.oauth().grantRefreshToken();
            password = state.secret("app");
            pbx.company().update("users", "u-anna", [](QJsonObject& u) { u.insert("dnd", true); });
            QVERIFY(state.save(pbx));
        }
        devpbx::DevPbx pbx;
        devpbx::PbxState state(dir.filePath("state"));
        QVERIFY(state.load(pbx));
        QVERIFY(pbx.oauth().isRefreshTokenValid(refresh));
        QCOMPARE(state.secret("app"), password);
        QVERIFY(pbx.company().me().value("dnd").toBool());

        QVERIFY(state.wipe());
        devpbx::DevPbx fresh;
        QVERIFY(!state.load(fresh));
        QVERIFY(!fresh.oauth().isRefreshTokenValid(refresh));
        QVERIFY(state.secret("app") != password);
    }

    void theProgramKeepsItsStateAndCleansUp()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("tmp"));
        const QStringList args{"--sip", "--port", "0", "--state", dir.filePath("state")};
        const Run first = run(dir, args);
        QVERIFY(!first.password.isEmpty());
        QCOMPARE(first.exitCode, 0);
        // Kamailio's and baresip's folders (with the CA keys) are gone with it.
        QCOMPARE(QDir(dir.filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(QFile::exists(dir.filePath("state/state.json")));

        const Run second = run(dir, args);
        QCOMPARE(second.password, first.password);
        const Run fresh = run(dir, args + QStringList{"--fresh"});
        QVERIFY(!fresh.password.isEmpty());
        QVERIFY(fresh.password != first.password);
    }

private:
    // Starts the program until it has printed its lines, then stops it with SIGTERM.
    static Run run(const QTemporaryDir& dir, const QStringList& args)
    {
        QProcess pbx;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.filePath("tmp"));
        pbx.setProcessEnvironment(env);
        pbx.start(qEnvironmentVariable("KQ_BINARY_DIR") + "/tools/devpbx/palvox-devpbx", args);
        Run result;
        QByteArray out;
        while (!out.contains("\nstate ") && pbx.waitForReadyRead(30000))
            out += pbx.readAllStandardOutput();
        const QStringList lines = QString::fromUtf8(out).split('\n');
        result.server = lines.value(0);
        const auto user = QRegularExpression("^sip user \\S+ password (\\S+)$",
                                             QRegularExpression::MultilineOption)
                              .match(QString::fromUtf8(out));
        result.password = user.captured(1);
        ::kill(static_cast<pid_t>(pbx.processId()), SIGTERM);
        if (pbx.waitForFinished(30000) && pbx.exitStatus() == QProcess::NormalExit)
            result.exitCode = pbx.exitCode();
        if (result.password.isEmpty())
            qWarning() << out << pbx.readAllStandardError();
        return result;
    }
};

QTEST_GUILESS_MAIN(PbxStateTest)
#include "PbxStateTest.moc"
