#include "MediaAudioFilePlayer.h"
#include "app/SipModule.h"
#include "core/CoreError.h"
#include "fakes/FrameCall.h"
#include "fakes/MappedLibraries.h"
#include "platform/AudioModule.h"
#include "platform/AudioOutput.h"
#include "platform/HelperContactStore.h"
#include "platform/Keychain.h"
#include "telephony/CallAudio.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <future>

using namespace kq;

// An install whose modules are missing (the test points the app at an empty folder): each
// feature behind one says why it cannot work, instead of crashing or seeming to work.
class MissingModulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(qEnvironmentVariable("PALVOX_KQ_MODULE_DIR").endsWith("none")); }

    void callAudioReportsNoEngine()
    {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("call audio module did not load")));
        CallAudio audio;
        auto done = std::make_shared<std::promise<std::optional<AudioError>>>();
        auto result = done->get_future();
        audio.start(std::make_shared<fakes::FrameCall>(),
                    [done](std::optional<AudioError> e) { done->set_value(e); });
        QCOMPARE(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const std::optional<AudioError> error = result.get();
        QVERIFY(error);
        QVERIFY2(error->description().contains(QStringLiteral("no audio engine")),
                 qPrintable(error->description()));
    }

    // The ring stays silent and the output cannot be told; neither waits or crashes.
    void ringAndOutputQuestionGiveUp()
    {
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("call audio module did not load")));
        audioModule::playRing();
        // The ring gives up on a pooled thread.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(outputIsBuiltIn(), std::nullopt);
        QVERIFY(!fakes::isMapped("libpulse"));
    }

    // The address book answers nothing, and a save says why.
    void addressBookIsUnavailable()
    {
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                                   "address book helper did not start")));
        HelperContactStore store(HelperContactStore::contactsHelper());
        QVERIFY(!store.available());
        ContactStore::SaveRequest request;
        request.creates.push_back(ContactStore::Card{});
        const ContactStore::SaveResult result = store.save(request);
        QVERIFY(result.error);
        QVERIFY2(result.error->contains(QStringLiteral("address book helper")),
                 qPrintable(*result.error));
    }

    // No secret is found, and a write or removal says why.
    void keychainIsUnavailable()
    {
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("keychain helper did not start")));
        const QString service = QStringLiteral("net.palvox.kq.test");
        QCOMPARE(Keychain::get(service, QStringLiteral("a")), std::nullopt);
        for (const KeychainStatus& status :
             {Keychain::set(service, QStringLiteral("a"), QStringLiteral("secret")),
              Keychain::remove(service, QStringLiteral("a"))}) {
            QVERIFY(!status);
            QVERIFY2(status.error.contains(QStringLiteral("keychain helper")),
                     qPrintable(status.error));
        }
        QVERIFY(!fakes::isMapped("libsecret"));
    }

    // Playing a voicemail fails with the loader's reason, after play() as the back end would.
    void voicemailPlaybackFails()
    {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("playback module did not load")));
        MediaAudioFilePlayer player(QUrl::fromLocalFile(QStringLiteral("/nonexistent.wav")));
        QSignalSpy failed(&player, &AudioFilePlayer::failed);
        player.play();
        QCOMPARE(failed.count(), 0);
        QVERIFY(failed.wait(5000));
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("playback module")),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.position(), 0.0);
        QVERIFY(!fakes::isMapped("libQt6Multimedia"));
    }

    // The phone cannot register: making its SIP client fails with the loader's reason, as a
    // CoreError (what the phone shows for an account the core refuses), also once a restart has
    // tried to load the module ahead on its thread; the wait for stopped clients at exit has
    // none to wait for, and the SIP library was never loaded.
    void sipClientIsNotMade_data()
    {
        QTest::addColumn<bool>("preloaded");
        QTest::newRow("loaded when made") << false;
        QTest::newRow("loaded ahead") << true;
    }

    void sipClientIsNotMade()
    {
        QFETCH(bool, preloaded);
        if (preloaded)
            sipModule::preload();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("SIP module did not load")));
        try {
            sipModule::createClient(core::SipAccount{}, nullptr);
            QFAIL("a SIP client was made without its module");
        } catch (const core::CoreError& error) {
            QCOMPARE(error.kind(), core::CoreError::Kind::Message);
            QVERIFY2(error.text().contains(QStringLiteral("SIP module")), qPrintable(error.text()));
        }
        sipModule::finishStoppedClients();
        QVERIFY(!fakes::isMapped("/libre.so"));
    }
};

QTEST_GUILESS_MAIN(MissingModulesTest)
#include "MissingModulesTest.moc"
