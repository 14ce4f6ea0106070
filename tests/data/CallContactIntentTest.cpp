/*
 * Checks that performing the call-contact intent writes a "[siri] call Name (id)" line to stderr
 * and emits dial with the id. It covers two cases: a slot is connected, or none is. The untrimmed
 * row shows that the id is neither trimmed nor changed in the log line or in the dial signal.
 */
#include "data/CallContactIntent.h"
#include "fakes/StderrCapture.h"

#include <QTest>

using namespace kq;

class CallContactIntentTest : public QObject {
    Q_OBJECT

private slots:
    void perform_data()
    {
        QTest::addColumn<bool>("withHandler");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line");
        QTest::newRow("colleague") << true << "201"
                                   << "[siri] call Anna (201)";
        // With no slot connected, the log line is still written and nothing is dialled.
        QTest::newRow("no handler yet") << false << "201"
                                        << "[siri] call Anna (201)";
        // The number goes out exactly as stored.
        QTest::newRow("untrimmed id") << true << " 201 "
                                      << "[siri] call Anna ( 201 )";
    }
    void perform()
    {
        QFETCH(bool, withHandler);
        QFETCH(QString, id);
        QFETCH(QString, line);
        QStringList dialled;
        CallContactIntent intent;
        if (withHandler)
            connect(&intent, &CallContactIntent::dial, this,
                    [&](const QString& number) { dialled.append(number); });
        // Created just before perform, so read() holds only the output of that call.
        kq::fakes::StderrCapture capture;
        intent.perform({id, "Anna", "Colleague"});
        QVERIFY(QString::fromUtf8(capture.read()).contains(line));
        // Exactly one dial, carrying the id unchanged, and only when a handler is connected.
        QCOMPARE(dialled, withHandler ? QStringList{id} : QStringList{});
    }
};

QTEST_GUILESS_MAIN(CallContactIntentTest)
#include "CallContactIntentTest.moc"
