/*
 * Exercises Voicemail against the development PBX: loading the box, fetching and caching audio,
 * marking read, deleting, and what a sign-out leaves behind. Each test function gets a fresh
 * SessionRig signed in without a live feed, a Voicemail built on the rig's FakeScope, and a model
 * tester watching its message model. Tests steer the server by setting faults on routes and
 * counting the requests it received. They either await a task to its end, or start it, check what
 * changed before the answer, then wait with qWaitFor. A sign-out is played by moving the scope's
 * generation and calling reset, so answers already on their way arrive stale.
 */
#include "session/Voicemail.h"
#include "fakes/AwaitTask.h"
#include "platform/CacheFolder.h"
#include "session/SessionTestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;
using namespace kq::test;
using devpbx::Fault;

namespace {

// Milliseconds given to QTest::qWaitFor for a started task to finish; a task still running after
// that fails the check.
constexpr int kTimeout = 10000;
// Route of the audio of m-1001, the first message of the loaded box, so faults and request counts
// for voicemail().at(0) use this path.
const QString kAudio = QStringLiteral("api/voicemail-messages/m-1001/audio");

// Message ids in list order, so one comparison checks both which messages are held and how they
// are ordered.
QStringList ids(const QList<VoicemailMessage>& messages)
{
    QStringList out;
    for (const auto& m : messages)
        out.append(m.id);
    return out;
}

} // namespace

// Each private slot is a test; Qt Test runs init before and cleanup after every one, so no rig,
// Voicemail or model state carries over between them.
class VoicemailTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so the cache folder and the audio written
    // here stay out of the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Audio left by an earlier test would be served from the cache and hide a missing fetch,
        // so the audio root is emptied before each test.
        QDir(Voicemail::audioRoot()).removeRecursively();
        m_session = std::make_unique<SessionRig>();
        // start(false) signs in without a live feed; if it fails, the test fails before its body
        // runs.
        QVERIFY(m_session->start(false));
        m_voicemail = std::make_unique<Voicemail>(m_session->scope);
        // A signed-out failure resets the Voicemail as the session would; FakeScope moves the
        // generation before calling this.
        m_session->scope.onSignedOut = [this] { m_voicemail->reset(); };
        // The tester checks the model's indexes and change signals on every change and fails the
        // running test on any breach.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_voicemail->messages(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // Teardown goes in dependency order: the tester watches the Voicemail's model, the callback
    // captures this and calls m_voicemail, and the Voicemail is built on the rig's scope, so the
    // rig goes last.
    void cleanup()
    {
        m_tester.reset();
        m_session->scope.onSignedOut = nullptr;
        m_voicemail.reset();
        m_session.reset();
    }

    void loadsTheBox()
    {
        // For one load each spy must see exactly one signal, so a load that announces the list or
        // the unread count twice fails.
        QSignalSpy unread(m_voicemail.get(), &Voicemail::unreadVoicemailCountChanged);
        QSignalSpy count(m_voicemail->messages(), &VoicemailMessageModel::countChanged);
        QVERIFY(await(m_voicemail->loadVoicemail()).done);
        QCOMPARE(m_voicemail->messages()->count(), 5);
        QCOMPARE(count.count(), 1);
        QCOMPARE(ids(m_voicemail->voicemail()),
                 QStringList({"m-1001", "m-1002", "m-1003", "m-1004", "m-1005"}));
        QVERIFY(m_voicemail->loaded());
        QVERIFY(m_voicemail->loadError().isEmpty());
        // Three of the five messages in the development data are unread; index 2 is one of the
        // read ones.
        QCOMPARE(m_voicemail->unreadVoicemailCount(), 3);
        QCOMPARE(unread.count(), 1);
        const QModelIndex read = m_voicemail->messages()->index(2);
        QCOMPARE(read.data(VoicemailMessageModel::UnreadRole).toBool(), false);
        // m-1003 carries no caller, and the model answers with an invalid QVariant rather than an
        // empty string.
        QVERIFY(
            !m_voicemail->messages()->index(2).data(VoicemailMessageModel::CallerRole).isValid());
    }

    void loadOutcomes_data()
    {
        // Each row names a situation, whether the box's messages route was requested, and the
        // loaded flag, error text and signed-out report count expected afterwards.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("loadError");
        QTest::addColumn<int>("signedOut");
        // Before the profile is read the box is unknown: still loading, not "No messages".
        QTest::newRow("profile not read") << "no profile" << false << false << "" << 0;
        // Without a voicemail box id nothing is asked of the server, yet the box counts as loaded
        // and empty.
        QTest::newRow("no box") << "no box" << false << true << "" << 0;
        // The 300-byte body of the 500 answer never reaches the user; the error is the generic
        // text.
        QTest::newRow("server error")
            << "500" << true << true << "The server could not answer. Please try again later." << 0;
        QTest::newRow("signed out") << "signed out" << false << true << "" << 1;
    }
    void loadOutcomes()
    {
        QFETCH(QString, situation);
        QFETCH(bool, requested);
        QFETCH(bool, loaded);
        QFETCH(QString, loadError);
        QFETCH(int, signedOut);
        if (situation == "no profile")
            m_session->scope.user.reset();
        // Only the box id is dropped; the rest of the user stays.
        if (situation == "no box")
            m_session->scope.user->voicemailBoxId.reset();
        if (situation == "500")
            m_session->pbx().setFault("GET", "api/voicemail-boxes/vm-201/messages",
                                      Fault::status(500, QByteArray(300, 'x')));
        std::unique_ptr<API> signedOutClient;
        if (situation == "signed out") {
            // Removing the stored credentials and pointing the scope at a fresh API for the same
            // server makes the load meet a signed-out failure, which the scope counts once.
            m_session->signedIn.keychain->remove(API::keychainService,
                                                 m_session->signedIn.api->keychainAccount());
            signedOutClient = std::make_unique<API>(m_session->pbx().serverUrl());
            m_session->scope.client = signedOutClient.get();
        }

        // In every row the load task finishes and the list stays empty.
        QVERIFY(await(m_voicemail->loadVoicemail()).done);
        QCOMPARE(m_session->pbx().requests("GET", "api/voicemail-boxes/vm-201/messages").size(),
                 requested ? 1 : 0);
        QCOMPARE(m_voicemail->loaded(), loaded);
        QCOMPARE(m_voicemail->loadError(), loadError);
        QCOMPARE(m_session->scope.signedOutCount, signedOut);
        QVERIFY(m_voicemail->voicemail().isEmpty());
        // signedOutClient is destroyed when this function returns, so the scope is pointed back at
        // the rig's client before cleanup can reach the freed one.
        m_session->scope.client = m_session->signedIn.api.get();
    }

    void failedLoadKeepsTheListUntilASuccess()
    {
        await(m_voicemail->loadVoicemail());
        // After a good load the route answers 503; the failed reload must keep the five messages
        // it had and set the generic error.
        m_session->pbx().setFault("GET", "api/voicemail-boxes/vm-201/messages",
                                  Fault::status(503, "busy"));
        await(m_voicemail->loadVoicemail());
        QCOMPARE(m_voicemail->voicemail().size(), 5);
        QCOMPARE(m_voicemail->loadError(), "The server could not answer. Please try again later.");
        // Sign-out keeps the error for the next screen; the next load clears it.
        m_voicemail->reset();
        QCOMPARE(m_voicemail->loadError(), "The server could not answer. Please try again later.");
        await(m_voicemail->loadVoicemail());
        QVERIFY(m_voicemail->loadError().isEmpty());
    }

    void audioIsFetchedOnceIntoAPrivateFolder()
    {
        await(m_voicemail->loadVoicemail());
        const VoicemailMessage message = m_voicemail->voicemail().at(0);
        // The second fetch of the same message must return the same file without a second request
        // to the server.
        const auto first = await(m_voicemail->voicemailAudio(message));
        QVERIFY2(first.value, qPrintable(first.message()));
        const auto second = await(m_voicemail->voicemailAudio(message));
        QCOMPARE(second.value, first.value);
        QCOMPARE(m_session->pbx().requests("GET", kAudio).size(), 1);

        const QString path = first.value->toLocalFile();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray audio = file.readAll();
        // The file is WAV audio: RIFF at the start and WAVE at byte 8.
        QVERIFY(audio.startsWith("RIFF") && audio.mid(8, 4) == "WAVE");
        // 0x0077 covers the group and other bits of QFile::Permissions, so neither the file nor
        // its folder may be open to anyone but the owner.
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFile::Permissions());
        const QFileInfo folder(QFileInfo(path).path());
        // The folder comes from the server URL and the user id, and lies under the cache folder.
        QCOMPARE(folder.filePath(),
                 Voicemail::audioFolder(m_session->pbx().serverUrl(), m_session->scope.user->id));
        QCOMPARE(folder.permissions() & 0x0077, QFile::Permissions());
        QVERIFY(path.startsWith(cacheFolder() + "/"));
        // Another user of the same server gets a folder of their own.
        QVERIFY(Voicemail::audioFolder(m_session->pbx().serverUrl(), "u-ben") != folder.filePath());
    }

    void idsCannotSteerTheFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("fetched");
        // Ids holding a slash or climbing with dot-dot segments are still fetched; the file name
        // comes from audioFileName, not the raw id.
        QTest::newRow("slash") << "a/b" << true;
        QTest::newRow("climbing") << "../../escape" << true;
        QTest::newRow("uuid") << "0b7c2c4e-5f8a-4c1e-9d47-6c1f1f0f3a21" << true;
        // A whole segment of dots would change the path's shape: never requested.
        QTest::newRow("dot dot") << ".." << false;
    }
    void idsCannotSteerTheFile()
    {
        QFETCH(QString, id);
        QFETCH(bool, fetched);
        // Adds a message with the row's id to box vm-201 on the server; the test then takes it as
        // the last message of the loaded list.
        m_session->pbx().company().update("voicemailBoxes", "vm-201", [&id](QJsonObject& box) {
            QJsonArray messages = box["messages"].toArray();
            messages.append(QJsonObject{{"id", id}, {"createdAt", "2024-05-04T00:00:00Z"}});
            box["messages"] = messages;
        });
        await(m_voicemail->loadVoicemail());
        const auto audio = await(m_voicemail->voicemailAudio(m_voicemail->voicemail().last()));
        const QString folder =
            Voicemail::audioFolder(m_session->pbx().serverUrl(), m_session->scope.user->id);
        // A refused id fails the fetch and leaves no file in the user's folder or in the audio
        // root one level up.
        if (!fetched) {
            QVERIFY(audio.error);
            QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
            QVERIFY(QDir(Voicemail::audioRoot()).entryList(QDir::Files).isEmpty());
            return;
        }
        QVERIFY2(audio.value, qPrintable(audio.message()));
        const QFileInfo file(audio.value->toLocalFile());
        QCOMPARE(file.path(), folder);
        QCOMPARE(file.fileName(), Voicemail::audioFileName(id));
        QVERIFY(file.size() > 44);
        // The user's folder holds only this file, so the id split into no subfolders or stray
        // names.
        QCOMPARE(QDir(file.path()).entryList(QDir::Files), QStringList(file.fileName()));
    }

    void emptyAudioIsNeverServed_data()
    {
        QTest::addColumn<bool>("emptyAnswer");
        QTest::addColumn<devpbx::HttpReply>("answer");
        QTest::addColumn<qint64>("bound");
        const qint64 usual = API::defaultBound(API::AnswerKind::Audio).bytes;
        // Three rows are refused answers: a 200 with no body, an HTML page, and 64 KiB of audio
        // against a 32 KiB bound. The cache row plants an empty file where the audio would be
        // cached.
        QTest::newRow("empty answer") << true << devpbx::HttpReply::empty(200) << usual;
        QTest::newRow("empty file left in the cache") << false << devpbx::HttpReply() << usual;
        QTest::newRow("an html page")
            << true << devpbx::HttpReply::bytes(QByteArray(4096, 'x'), "text/html") << usual;
        QTest::newRow("larger than audio may be")
            << true << devpbx::HttpReply::bytes(QByteArray(64 * 1024, 'x'), "audio/wav")
            << qint64(32 * 1024);
    }
    void emptyAudioIsNeverServed()
    {
        QFETCH(bool, emptyAnswer);
        QFETCH(devpbx::HttpReply, answer);
        QFETCH(qint64, bound);
        // The audio bound is set per row while keeping the default deadline; only the last row
        // lowers the size.
        m_session->scope.api()->setBound(
            API::AnswerKind::Audio, {bound, API::defaultBound(API::AnswerKind::Audio).deadline});
        await(m_voicemail->loadVoicemail());
        const VoicemailMessage message = m_voicemail->voicemail().at(0);
        const QString folder =
            Voicemail::audioFolder(m_session->pbx().serverUrl(), m_session->scope.user->id);
        const QString path = folder + "/" + Voicemail::audioFileName(message.id);
        // The first fetch must be refused and leave no file at the cached path; the default bound
        // is then restored so the next fetch can succeed.
        if (emptyAnswer) {
            m_session->pbx().setFault("GET", kAudio, Fault::answer(answer));
            const auto refused = await(m_voicemail->voicemailAudio(message));
            QVERIFY(refused.error);
            QVERIFY(!QFileInfo::exists(path));
            m_session->scope.api()->setBound(API::AnswerKind::Audio,
                                             API::defaultBound(API::AnswerKind::Audio));
        } else {
            // An empty file at the cached path must not be served; the next fetch has to replace
            // it with real audio.
            QVERIFY(QDir().mkpath(folder));
            QFile empty(path);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        const auto audio = await(m_voicemail->voicemailAudio(message));
        QVERIFY2(audio.value, qPrintable(audio.message()));
        // Either way the audio handed out is more than 44 bytes long.
        QVERIFY(QFileInfo(audio.value->toLocalFile()).size() > 44);
    }

    void markRead_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void markRead()
    {
        QFETCH(bool, refused);
        await(m_voicemail->loadVoicemail());
        QSignalSpy failed(m_voicemail.get(), &Voicemail::failed);
        if (refused)
            m_session->pbx().setFault("PATCH", "api/voicemail-messages/m-1001",
                                      Fault::status(500, "no"));
        // start runs markRead without waiting, so the list can be checked before the PATCH is
        // answered: the unread count drops from 3 to 2 at once.
        auto mark = start(m_voicemail->markRead(m_voicemail->voicemail().at(0), true));
        // Marked before the server answers.
        QCOMPARE(m_voicemail->unreadVoicemailCount(), 2);
        const auto readAt = m_voicemail->voicemail().at(0).readAt;
        // readAt is set locally as a UTC timestamp without fractional seconds.
        QVERIFY(readAt && readAt->endsWith('Z') && !readAt->contains('.'));
        QVERIFY(QTest::qWaitFor([&] { return mark->done; }, kTimeout));
        // The PATCH body carries only the read flag.
        QCOMPARE(m_session->pbx().requests("PATCH", "api/voicemail-messages/m-1001").at(0).body,
                 QByteArray(R"({"read":true})"));
        // What the server refused does not stand.
        QCOMPARE(m_voicemail->unreadVoicemailCount(), refused ? 3 : 2);
        // A refusal clears readAt again, restores the count to 3, emits failed once and sets the
        // generic error.
        QCOMPARE(m_voicemail->voicemail().at(0).readAt.has_value(), !refused);
        QCOMPARE(failed.count(), refused ? 1 : 0);
        QCOMPARE(m_voicemail->error(),
                 refused ? "The server could not answer. Please try again later." : "");

        // A message no longer in the list is not sent.
        VoicemailMessage gone;
        // An id absent from the loaded list, so markRead must send nothing.
        gone.id = "m-9999";
        await(m_voicemail->markRead(gone, true));
        QVERIFY(m_session->pbx().requests("PATCH", "api/voicemail-messages/m-9999").isEmpty());
    }

    void deleteVoicemail_data()
    {
        QTest::addColumn<int>("deleteStatus");
        QTest::addColumn<int>("reloadStatus");
        QTest::addColumn<bool>("stays");
        // A status of 0 sets no fault, so that request succeeds.
        QTest::newRow("deleted") << 0 << 0 << false;
        QTest::newRow("refused: back after the reload") << 500 << 0 << true;
        QTest::newRow("refused, reload fails: still back") << 500 << 503 << true;
    }
    void deleteVoicemail()
    {
        QFETCH(int, deleteStatus);
        QFETCH(int, reloadStatus);
        QFETCH(bool, stays);
        await(m_voicemail->loadVoicemail());
        const VoicemailMessage message = m_voicemail->voicemail().at(1);
        // Fetching the audio first shows whether the cached file leaves with the message.
        const auto audio = await(m_voicemail->voicemailAudio(message));
        QVERIFY(audio.value);
        QSignalSpy failed(m_voicemail.get(), &Voicemail::failed);
        const QString route = "api/voicemail-messages/" + message.id;
        if (deleteStatus)
            m_session->pbx().setFault("DELETE", route, Fault::status(deleteStatus, "kept"));
        if (reloadStatus)
            m_session->pbx().setFault("GET", "api/voicemail-boxes/vm-201/messages",
                                      Fault::status(reloadStatus, "down"));

        auto removal = start(m_voicemail->deleteVoicemail(message));
        // The message leaves the list before the server answers.
        QVERIFY(!ids(m_voicemail->voicemail()).contains(message.id));
        QVERIFY(QTest::qWaitFor([&] { return removal->done; }, kTimeout));

        QCOMPARE(ids(m_voicemail->voicemail()).contains(message.id), stays);
        // A refused delete brings the message back at index 1, where it was, even when the reload
        // after it fails. The GET count of 2 is the first load plus that reload; only a completed
        // delete removes the cached audio.
        QCOMPARE(ids(m_voicemail->voicemail()).indexOf(message.id), stays ? 1 : -1);
        QCOMPARE(failed.count(), stays ? 1 : 0);
        QCOMPARE(QFileInfo::exists(audio.value->toLocalFile()), stays);
        QCOMPARE(m_session->pbx().requests("GET", "api/voicemail-boxes/vm-201/messages").size(),
                 stays ? 2 : 1);
    }

    // The audio folder is the user's alone: one that is a link to another folder of the user's
    // (open to all) is refused, neither written into nor made private, and a sign-out takes the
    // link away, not what the other folder holds.
    void audioFolderThatIsALinkIsRefused()
    {
        // QTemporaryDir removes shared and its file when the test ends.
        QTemporaryDir others;
        const QString shared = others.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        // Owner rwx, group and others read and execute: a folder open to all, whose permissions
        // must come out unchanged.
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
        QVERIFY(QFile::setPermissions(shared, open));
        const QFile::Permissions before = QFileInfo(shared).permissions();
        QVERIFY(QFile(shared + QStringLiteral("/kept")).open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(cacheFolder()));
        // The audio root itself becomes a link to shared, so anything written under the root would
        // land there.
        QVERIFY(QFile::link(shared, Voicemail::audioRoot()));
        // The guard removes the link even when a check returns early, so no link is left for the
        // next test.
        const auto unlink = qScopeGuard([] { QFile::remove(Voicemail::audioRoot()); });

        await(m_voicemail->loadVoicemail());
        const auto audio = await(m_voicemail->voicemailAudio(m_voicemail->voicemail().at(0)));
        // No audio is handed out, and shared keeps its permissions and holds only kept.
        QVERIFY(!audio.value);
        QCOMPARE(QFileInfo(shared).permissions(), before);
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"kept"});
        m_voicemail->reset();
        // reset removes the link itself while the file in shared remains.
        QVERIFY(!QFileInfo(Voicemail::audioRoot()).isSymLink());
        QVERIFY(QFileInfo::exists(shared + QStringLiteral("/kept")));
    }

    void signOutRemovesTheAudio()
    {
        await(m_voicemail->loadVoicemail());
        const auto audio = await(m_voicemail->voicemailAudio(m_voicemail->voicemail().at(0)));
        QVERIFY(audio.value);
        // reset deletes the cached file and the whole audio root, empties the list, and clears the
        // loaded flag and unread count.
        m_voicemail->reset();
        QVERIFY(!QFileInfo::exists(audio.value->toLocalFile()));
        QVERIFY(!QFileInfo::exists(Voicemail::audioRoot()));
        QVERIFY(m_voicemail->voicemail().isEmpty());
        QVERIFY(!m_voicemail->loaded());
        QCOMPARE(m_voicemail->unreadVoicemailCount(), 0);
    }

    void lateAnswersAfterResetAreDropped()
    {
        const QString route = "api/voicemail-boxes/vm-201/messages";
        // The 300 ms delay lets the generation move and reset run while the load is still
        // unanswered.
        m_session->pbx().setFault("GET", route, Fault::delayed(std::chrono::milliseconds(300)));
        auto load = start(m_voicemail->loadVoicemail());
        // A played sign-out: when the stale answer arrives, the list stays empty and unloaded.
        ++m_session->scope.gen;
        m_voicemail->reset();
        QVERIFY(QTest::qWaitFor([&] { return load->done; }, kTimeout));
        QVERIFY(m_voicemail->voicemail().isEmpty());
        QVERIFY(!m_voicemail->loaded());

        // Audio that arrives after the sign-out is not written.
        await(m_voicemail->loadVoicemail());
        m_session->pbx().setFault("GET", kAudio, Fault::delayed(std::chrono::milliseconds(300)));
        auto audio = start(m_voicemail->voicemailAudio(m_voicemail->voicemail().at(0)));
        ++m_session->scope.gen;
        m_voicemail->reset();
        QVERIFY(QTest::qWaitFor([&] { return audio->done; }, kTimeout));
        // The delayed audio ends in an error, and no audio root is created for it.
        QVERIFY(audio->error);
        QVERIFY(!QFileInfo::exists(Voicemail::audioRoot()));

        // A mark refused after the sign-out is neither undone nor reported.
        await(m_voicemail->loadVoicemail());
        Fault slowRefusal = Fault::status(500, "late");
        // A refusal that arrives 300 ms late, after the played sign-out.
        slowRefusal.delay = std::chrono::milliseconds(300);
        m_session->pbx().setFault("PATCH", "api/voicemail-messages/m-1001", slowRefusal);
        QSignalSpy failed(m_voicemail.get(), &Voicemail::failed);
        auto mark = start(m_voicemail->markRead(m_voicemail->voicemail().at(0), true));
        ++m_session->scope.gen;
        m_voicemail->reset();
        QVERIFY(QTest::qWaitFor([&] { return mark->done; }, kTimeout));
        // The stale refusal neither emits failed nor puts a message back.
        QCOMPARE(failed.count(), 0);
        QVERIFY(m_voicemail->voicemail().isEmpty());
    }

private:
    // Rebuilt by init and dropped by cleanup for every test function.
    std::unique_ptr<SessionRig> m_session;
    std::unique_ptr<Voicemail> m_voicemail;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// Runs the tests with a QCoreApplication, which gives the event loop the tasks and qWaitFor need.
QTEST_GUILESS_MAIN(VoicemailTest)
#include "VoicemailTest.moc"
