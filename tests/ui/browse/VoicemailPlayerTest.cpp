/*
 * Drives VoicemailPlayer over FakeAudio, whose opener hands the player one FakeAudioFilePlayer for
 * each file it opens. The tests set that fake's position, length, end, start and failure by hand,
 * then read back what the player reports. The player learns the position only by sampling on its
 * timer, so checks made after moving the fake use QTRY. init gives every test a new fake and
 * player, and a test may replace the player to set its own start limit.
 */
#include "VoicemailPlayer.h"
#include "FakeAudioFilePlayer.h"
#include "fakes/TimersPassed.h"

#include <QSignalSpy>
#include <QTest>

using namespace kq;
using namespace std::chrono_literals;

// The player's states on fake audio: start, pause and resume, end of file, failure, and what a
// previous file reports after the next one started.
class VoicemailPlayerTest : public QObject {
    Q_OBJECT

    test::FakeAudio audio;
    std::unique_ptr<VoicemailPlayer> player;

    const QUrl fileA = QUrl::fromLocalFile(QStringLiteral("/cache/a.audio"));
    const QUrl fileB = QUrl::fromLocalFile(QStringLiteral("/cache/b.audio"));

private slots:
    void init()
    {
        audio = {};
        // The 10 ms interval keeps each QTRY wait for a new sample short.
        player = std::make_unique<VoicemailPlayer>(audio.opener(), 10ms);
    }
    void cleanup() { player.reset(); }

    void startSamplesAndEnds()
    {
        QSignalSpy current(player.get(), &VoicemailPlayer::currentChanged);
        player->start(fileA, QStringLiteral("m-1"));
        QCOMPARE(player->current(), QStringLiteral("m-1"));
        QVERIFY(player->playing());
        QCOMPARE(audio.last()->file, fileA);
        QVERIFY(audio.last()->playing);
        QCOMPARE(current.count(), 1);

        audio.last()->at = 2.5;
        QTRY_COMPARE(player->elapsed(), 2.5);
        // Progress is elapsed over length: 2.5 s of a 10 s file gives 0.25.
        QCOMPARE(player->progress(), 0.25);

        // Paused: the audio pauses, the samples stay.
        player->toggle();
        QVERIFY(!player->playing());
        QVERIFY(!audio.last()->playing);
        QCOMPARE(player->elapsed(), 2.5);
        player->toggle();
        QVERIFY(player->playing());

        // The end: not playing, the bar full, the message still loaded.
        audio.last()->end();
        QTRY_VERIFY(!player->playing());
        QCOMPARE(player->progress(), 1.0);
        QCOMPARE(player->current(), QStringLiteral("m-1"));
        // Played again from the loaded file.
        player->toggle();
        QVERIFY(player->playing());
        // Replaying after the end reuses the open file, so the fake was opened only once.
        QCOMPARE(audio.opened.size(), 1);
    }

    void zeroLengthGivesNoProgress()
    {
        player->start(fileA, QStringLiteral("m-1"));
        audio.last()->length = 0;
        audio.last()->at = 1;
        QTRY_COMPARE(player->elapsed(), 1.0);
        // With a length of 0 the progress stays 0 instead of 1 divided by 0.
        QCOMPARE(player->progress(), 0.0);
    }

    void startingAnotherStopsTheFirst()
    {
        player->start(fileA, QStringLiteral("m-1"));
        // A QPointer, as the player may delete the first fake when it stops it.
        QPointer<test::FakeAudioFilePlayer> first = audio.last();
        first->at = 4;
        QTRY_COMPARE(player->elapsed(), 4.0);

        QList<QString> seen;
        connect(player.get(), &VoicemailPlayer::currentChanged, this,
                [&] { seen << player->current(); });
        player->start(fileB, QStringLiteral("m-2"));
        QVERIFY(!first || first->stopped);
        // The current message passes through empty before m-2, so listeners see an unload first.
        QCOMPARE(seen, QList<QString>({QString(), QStringLiteral("m-2")}));
        QCOMPARE(player->elapsed(), 0.0);
        QVERIFY(player->playing());
        QCOMPARE(audio.last()->file, fileB);
    }

    // The end of file of message A, reported just before B starts, must leave B playing.
    void lateEndOfPreviousFileIsIgnored()
    {
        player->start(fileA, QStringLiteral("m-1"));
        audio.last()->end(); // queued: handled after B started
        player->start(fileB, QStringLiteral("m-2"));
        QSignalSpy playing(player.get(), &VoicemailPlayer::playingChanged);
        QCoreApplication::processEvents();
        // The queued end is delivered, then pending deleteLater deletions run, then anything they
        // post, all while B stays loaded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(player->playing());
        QCOMPARE(player->progress(), 0.0);
        QCOMPARE(playing.count(), 0);
    }

    // A file that turns out not to play unloads the player and says why, once.
    void failureUnloadsAndReports()
    {
        QSignalSpy failed(player.get(), &VoicemailPlayer::failed);
        player->start(fileA, QStringLiteral("m-1"));
        emit audio.last()->failed(QStringLiteral("Not an audio file"));
        // The failure is reported through the event loop, hence QTRY; it carries the message id
        // and the reason.
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("m-1"));
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Not an audio file"));
        QCOMPARE(player->current(), QString());
        QVERIFY(!player->playing());
        QCOMPARE(player->progress(), 0.0);
    }

    // A file that plays but never reaches the output fails after the start limit, unless the
    // user paused it first.
    void playThatNeverStartsFails()
    {
        const auto startLimit = 50ms;
        // The third argument is the start limit, here 50 ms instead of the player's own.
        player = std::make_unique<VoicemailPlayer>(audio.opener(), 10ms, startLimit);
        QSignalSpy failed(player.get(), &VoicemailPlayer::failed);
        player->start(fileA, QStringLiteral("m-1"));
        // No started() is ever emitted, so the limit runs out and the load fails.
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("m-1"));
        QCOMPARE(player->current(), QString());

        failed.clear();
        player->start(fileA, QStringLiteral("m-2"));
        emit audio.last()->started();
        // started() stops the limit: four limits, 200 ms, pass without a failure.
        QVERIFY(test::timersPassed(4 * startLimit));
        QVERIFY(failed.isEmpty());

        QCOMPARE(player->current(), QStringLiteral("m-2"));
    }

    void failureOfPreviousFileIsIgnored()
    {
        QSignalSpy failed(player.get(), &VoicemailPlayer::failed);
        player->start(fileA, QStringLiteral("m-1"));
        // The failure is emitted before B starts but handled after it, so the player must match it
        // to the file loaded at that time.
        emit audio.last()->failed(QStringLiteral("late"));
        player->start(fileB, QStringLiteral("m-2"));
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(player->current(), QStringLiteral("m-2"));
    }

    void startedOnlyForTheLoadedFile()
    {
        QSignalSpy started(player.get(), &VoicemailPlayer::started);
        player->start(fileA, QStringLiteral("m-1"));
        QPointer<test::FakeAudioFilePlayer> first = audio.last();
        player->start(fileB, QStringLiteral("m-2"));
        // The first fake may already be deleted once B replaced it.
        if (first)
            emit first->started();
        emit audio.last()->started();
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("m-2"));
    }

    void idleOperationsNotifyNobody()
    {
        QSignalSpy current(player.get(), &VoicemailPlayer::currentChanged);
        QSignalSpy playing(player.get(), &VoicemailPlayer::playingChanged);
        // With nothing loaded, toggle and stop change nothing and emit no signal.
        player->toggle();
        player->stop();
        QCOMPARE(current.count() + playing.count(), 0);
    }

    // A resume the back end refuses leaves the player paused.
    void refusedResumeStaysPaused()
    {
        player->start(fileA, QStringLiteral("m-1"));
        player->toggle();
        // The fake now refuses to play, so the second toggle cannot resume.
        audio.last()->playRefused = true;
        player->toggle();
        QVERIFY(!player->playing());
    }
};

QTEST_GUILESS_MAIN(VoicemailPlayerTest)
#include "VoicemailPlayerTest.moc"
