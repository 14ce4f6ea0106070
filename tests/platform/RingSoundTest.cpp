/*
 * Checks RingSound against the test's sound server: each play, the repeat included, goes the
 * theme's route, and the file that ownSoundFile names can be opened and read.
 */
#include "platform/RingSound.h"

#include <QFile>
#include <QTest>

using namespace kq;

class RingSoundTest : public QObject {
    Q_OBJECT

private slots:
    // With the test's sound server the theme's ring plays, the repeat too.
    void themeRingPlays()
    {
        RingSound sound;
        sound.play();
        QCOMPARE(sound.lastRoute(), RingSound::Route::Theme);
        sound.play();
        QCOMPARE(sound.lastRoute(), RingSound::Route::Theme);
    }

    void ownSoundIsAReadableFile()
    {
        QFile file(RingSound::ownSoundFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the first four bytes are checked, not the rest of the file.
        QVERIFY(file.read(4) == "RIFF");
    }
};

QTEST_GUILESS_MAIN(RingSoundTest)
#include "RingSoundTest.moc"
