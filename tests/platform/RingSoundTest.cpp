#include "platform/RingSound.h"

#include <QTest>

using namespace kq;

class RingSoundTest : public QObject {
    Q_OBJECT

private slots:
    // With a sound server the theme's ring plays; without one, our own sound is the way out
    // and playing never blocks or throws.
    void route_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<RingSound::Route>("route");
        QTest::newRow("sound server with the theme") << true << RingSound::Route::Theme;
        QTest::newRow("no sound server") << false << RingSound::Route::Own;
    }
    void route()
    {
        QFETCH(bool, server);
        QFETCH(RingSound::Route, route);
        const QByteArray saved = qgetenv("PULSE_SERVER");
        if (!server)
            qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        {
            RingSound sound;
            sound.play();
            QCOMPARE(sound.lastRoute(), route);
            sound.play(); // the repeat takes the same way
            QCOMPARE(sound.lastRoute(), route);
        }
        qputenv("PULSE_SERVER", saved);
    }
};

QTEST_GUILESS_MAIN(RingSoundTest)
#include "RingSoundTest.moc"
