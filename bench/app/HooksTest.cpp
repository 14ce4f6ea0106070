// The benchmarks reach the app's windows, their QML objects and the singletons of Palvox.Services
// by name, from the hooks they load into it (AppHooks.cpp). This sends every command of theirs to
// the app itself, signed in against the development PBX, so that a name changed in the app and
// not in the hooks fails here instead of in a benchmark that nobody runs.
#include "app/AppUnderBench.h"
#include "app/BenchPbx.h"

#include <QTest>
#include <QTextStream>

using kq::bench::AppUnderBench;
using kq::bench::BenchPbx;

class HooksTest : public QObject {
    Q_OBJECT

private slots:
    void everyCommandReachesItsObject()
    {
        BenchPbx pbx;
        QVERIFY2(pbx.start({.company = kq::devpbx::Company::builtIn(), .colleague = true}),
                 qPrintable(pbx.error()));
        BenchPbx::showSection(QStringLiteral("recents"));
        AppUnderBench app;
        QString report;
        QTextStream stream(&report);
        // The start-up's phases come from the main window's content shown and the session's
        // state; the signed-in frame after them.
        QVERIFY2(app.startSignedIn(qEnvironmentVariable("KQ_APP"), stream), qPrintable(report));
        for (const char* phase : {"phase content-made ", "phase screens-made ",
                                  "phase lists-frame ", "phase set-up-finished "})
            QVERIFY2(!app.take(phase).isEmpty(), phase);

        const auto done = [&app](const QByteArray& command) {
            const QByteArray reply = app.ask(command);
            return reply == "done " + command ? QByteArray() : command + ": " + reply;
        };
        QCOMPARE(done("watch"), QByteArray());
        QVERIFY(!app.waitLine("event registration Registered ").isEmpty());
        for (const char* command :
             {"section directory", "focus searchField", "key j", "key Space", "key Backspace",
              "key Escape", "reload directory", "settings open", "settings close", "section keypad",
              "section voicemail", "section queues", "section recents", "stall start"})
            QCOMPARE(done(command), QByteArray());
        QCOMPARE(app.ask("stall stop").split(' ').size(), 5);
        // malloc's own figures (zero under the address sanitizer, which has its own malloc).
        QCOMPARE(app.ask("memory").split(' ').size(), 5);

        // The live presence and the main window's frame after it.
        pbx.pbx().live().resendPresence(1);
        QVERIFY(!app.waitLine("event presence ").isEmpty());

        // A call from the colleague, answered and hung up in the call window; one dialled.
        QVERIFY(pbx.ringApp());
        QVERIFY(!app.waitLine("event call Incoming ").isEmpty());
        QVERIFY(!app.waitLine("event frame call ").isEmpty());
        QCOMPARE(done("answer"), QByteArray());
        QVERIFY(!app.waitLine("event call Connected ").isEmpty());
        QCOMPARE(done("hangup"), QByteArray());
        QVERIFY(!app.waitLine("event call none ").isEmpty());
        QCOMPARE(done("dial " + pbx.colleagueNumber().toUtf8()), QByteArray());
        QVERIFY(!app.waitLine("event call Connected ").isEmpty());
        QCOMPARE(done("hangup"), QByteArray());
        QVERIFY(!app.waitLine("event call none ").isEmpty());
    }
};

QTEST_GUILESS_MAIN(HooksTest)
#include "HooksTest.moc"
