#include "FakeAudioFilePlayer.h"
#include "VoicemailActions.h"
#include "fakes/AwaitTask.h"
#include "fakes/TimersPassed.h"
#include "session/SessionTestSupport.h"
#include "session/Voicemail.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace kq;
using namespace std::chrono_literals;

namespace {

const QString kA = QStringLiteral("m-1001"); // 4.5 s, unread
const QString kB = QStringLiteral("m-1002"); // 12 s, unread
const QString kRead = QStringLiteral("m-1003");

std::optional<VoicemailMessage> find(const Voicemail& voicemail, const QString& id)
{
    for (const VoicemailMessage& m : voicemail.voicemail())
        if (m.id == id)
            return m;
    return std::nullopt;
}

} // namespace

// The voicemail screen's actions over the development PBX's mailbox. With real audio: the
// recordings the PBX serves are played by Qt Multimedia into the PulseAudio null sink. With fake
// audio: the cases that hinge on timing the test must control.
class VoicemailPlaybackTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SessionRig> rig;
    std::unique_ptr<Voicemail> voicemail;
    test::FakeAudio fakeAudio;

    // Actions with the real player, or with one on fake audio.
    std::unique_ptr<VoicemailActions> realActions()
    {
        auto actions = std::make_unique<VoicemailActions>();
        actions->setVoicemail(voicemail.get());
        return actions;
    }
    std::unique_ptr<VoicemailActions> fakeActions()
    {
        auto actions =
            std::make_unique<VoicemailActions>(new VoicemailPlayer(fakeAudio.opener(), 10ms));
        actions->setVoicemail(voicemail.get());
        return actions;
    }
    bool isUnread(const QString& id) const
    {
        const auto m = find(*voicemail, id);
        return m && !m->readAt;
    }
    int audioRequests(const QString& id)
    {
        return int(rig->pbx()
                       .requests("GET", QStringLiteral("api/voicemail-messages/%1/audio").arg(id))
                       .size());
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QDir(Voicemail::audioRoot()).removeRecursively();
        fakeAudio = {};
        rig = std::make_unique<test::SessionRig>();
        QVERIFY(rig->start(false));
        voicemail = std::make_unique<Voicemail>(rig->scope);
        QVERIFY(test::await(voicemail->loadVoicemail()).done);
        QCOMPARE(voicemail->voicemail().size(), 5);
    }
    void cleanup()
    {
        voicemail.reset();
        rig.reset();
    }

    // Playing an unread message marks it read once its audio plays; the position moves and the
    // end of the file fills the bar.
    void playsToTheEndAndMarksRead()
    {
        auto actions = realActions();
        VoicemailPlayer* player = actions->player();
        QSignalSpy failed(actions.get(), &VoicemailActions::failed);
        actions->play(kA);
        QTRY_COMPARE_WITH_TIMEOUT(player->current(), kA, 10000);
        QVERIFY(player->playing());
        QTRY_VERIFY_WITH_TIMEOUT(!isUnread(kA), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player->elapsed() > 0.5, 10000);
        QVERIFY(player->progress() > 0 && player->progress() < 1);
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 15000);
        QCOMPARE(player->progress(), 1.0);
        QCOMPARE(player->current(), kA);
        QVERIFY(failed.isEmpty());
        // The next samples keep the bar full: the back end reports the end as the position.
        QSignalSpy progress(player, &VoicemailPlayer::progressChanged);
        QVERIFY(test::timersPassed(3 * VoicemailPlayer::sampleInterval));
        QVERIFY(progress.isEmpty());
        QCOMPARE(player->progress(), 1.0);
        QCOMPARE(rig->pbx().requests("PATCH", "api/voicemail-messages/" + kA).size(), 1);
    }

    void pauseAndResumeWithoutRequests()
    {
        auto actions = realActions();
        VoicemailPlayer* player = actions->player();
        actions->play(kB);
        QTRY_VERIFY_WITH_TIMEOUT(player->elapsed() > 0.2, 10000);
        actions->play(kB);
        QVERIFY(!player->playing());
        const double at = player->elapsed();
        actions->play(kB);
        QVERIFY(player->playing());
        QTRY_VERIFY_WITH_TIMEOUT(player->elapsed() > at, 10000);
        QCOMPARE(audioRequests(kB), 1);
        actions->stopPlayback();
        QCOMPARE(player->current(), QString());
    }

    void startingBStopsA()
    {
        auto actions = realActions();
        VoicemailPlayer* player = actions->player();
        actions->play(kB);
        QTRY_VERIFY_WITH_TIMEOUT(player->elapsed() > 0.2, 10000);
        QSignalSpy current(player, &VoicemailPlayer::currentChanged);
        actions->play(kA);
        QTRY_COMPARE_WITH_TIMEOUT(player->current(), kA, 10000);
        QVERIFY(player->playing());
        QTRY_VERIFY_WITH_TIMEOUT(!isUnread(kA), 10000);
        // Through unloaded, then A.
        QCOMPARE(current.count(), 2);
    }

    // A file that is not audio: the error is reported, the player unloaded, the message unread.
    void notAudioIsReported()
    {
        auto actions = realActions();
        VoicemailPlayer* player = actions->player();
        rig->pbx().setFault(
            "GET", "api/voicemail-messages/" + kB + "/audio",
            devpbx::Fault::answer(devpbx::HttpReply::bytes(QByteArray(4000, 'x'), "audio/wav")));
        QSignalSpy failed(actions.get(), &VoicemailActions::failed);
        actions->play(kB);
        QVERIFY(failed.wait(15000));
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QCOMPARE(player->current(), QString());
        QVERIFY(!player->playing());
        QCOMPARE(player->progress(), 0.0);
        QVERIFY(isUnread(kB));
    }

    void fetchFailureIsReported()
    {
        auto actions = fakeActions();
        rig->pbx().setFault("GET", "api/voicemail-messages/" + kA + "/audio",
                            devpbx::Fault::status(500, "broken"));
        QSignalSpy failed(actions.get(), &VoicemailActions::failed);
        actions->play(kA);
        QVERIFY(failed.wait(10000));
        QVERIFY(fakeAudio.opened.isEmpty());
        QVERIFY(isUnread(kA));
    }

    void deletingThePlayingMessageStopsIt()
    {
        auto actions = realActions();
        VoicemailPlayer* player = actions->player();
        actions->play(kB);
        QTRY_VERIFY_WITH_TIMEOUT(player->elapsed() > 0.2, 10000);
        actions->remove(kA); // another message: playback goes on
        QCOMPARE(player->current(), kB);
        QVERIFY(player->playing());
        actions->remove(kB);
        QCOMPARE(player->current(), QString());
        QVERIFY(!player->playing());
        QVERIFY(!find(*voicemail, kB));
        QTRY_COMPARE(rig->pbx().requests("DELETE", "api/voicemail-messages/" + kB).size(), 1);
    }

    // During a call a new message is refused; the loaded one still pauses and resumes.
    void duringACall()
    {
        auto actions = fakeActions();
        VoicemailPlayer* player = actions->player();
        actions->play(kA);
        QTRY_COMPARE(player->current(), kA);
        actions->setCallActive(true);
        QSignalSpy failed(actions.get(), &VoicemailActions::failed);
        actions->play(kA);
        QVERIFY(!player->playing());
        actions->play(kB);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Voicemail can be played after the call."));
        QCOMPARE(player->current(), kA);
        QCOMPARE(audioRequests(kB), 0);
    }

    // What happens while the audio is on its way decides whether it is played at all.
    void arrivalChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reported");
        QTest::newRow("call started") << "call" << true;
        QTest::newRow("section left") << "hidden" << false;
        QTest::newRow("message deleted") << "deleted" << false;
        QTest::newRow("another message asked for") << "another" << false;
    }
    void arrivalChecks()
    {
        QFETCH(QString, change);
        QFETCH(bool, reported);
        auto actions = fakeActions();
        rig->pbx().setFault("GET", "api/voicemail-messages/" + kA + "/audio",
                            devpbx::Fault::delayed(300ms));
        QSignalSpy ready(voicemail.get(), &Voicemail::audioReady);
        QSignalSpy fetchFailed(voicemail.get(), &Voicemail::audioFailed);
        QSignalSpy failed(actions.get(), &VoicemailActions::failed);
        actions->play(kA);
        if (change == "call")
            actions->setCallActive(true);
        else if (change == "hidden")
            actions->setShown(false);
        else if (change == "deleted")
            actions->remove(kA);
        else
            actions->play(kB);
        // A's fetch ends (a deleted message's audio is gone from the server too).
        const auto isA = [&](const QList<QVariant>& a) { return a.at(0).toString() == kA; };
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(ready.begin(), ready.end(), isA) ||
                                     std::any_of(fetchFailed.begin(), fetchFailed.end(), isA),
                                 10000);
        // A's file was never opened.
        for (const auto& audio : fakeAudio.opened)
            QVERIFY(!audio || audio->file.fileName() != Voicemail::audioFileName(kA));
        QVERIFY(actions->player()->current() != kA);
        QCOMPARE(failed.count(), reported ? 1 : 0);
        QVERIFY(isUnread(kA) || change == "deleted");
    }

    // The mark follows the audio actually playing: a file that fails never marks.
    void markReadWaitsForTheAudio()
    {
        auto actions = fakeActions();
        actions->play(kA);
        QTRY_COMPARE(actions->player()->current(), kA);
        QVERIFY(isUnread(kA));
        emit fakeAudio.last()->started();
        QVERIFY(!isUnread(kA));
        // An already read message is not marked again.
        actions->play(kRead);
        QTRY_COMPARE(actions->player()->current(), kRead);
        emit fakeAudio.last()->started();
        QCOMPARE(rig->pbx().requests("PATCH", "api/voicemail-messages/" + kRead).size(), 0);
    }

    void toggleReadBothWays()
    {
        auto actions = fakeActions();
        actions->toggleRead(kA);
        QVERIFY(!isUnread(kA));
        actions->toggleRead(kA);
        QVERIFY(isUnread(kA));
        QTRY_COMPARE(rig->pbx().requests("PATCH", "api/voicemail-messages/" + kA).size(), 2);
        QVERIFY(fakeAudio.opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(VoicemailPlaybackTest)
#include "VoicemailPlaybackTest.moc"
