// libsecret (through GIO) must come before Qt, whose "signals" macro breaks GIO's headers.
#include <libsecret/secret.h>

#include "fakes/AwaitTask.h"
#include "fakes/ChildProcesses.h"
#include "fakes/MemoryKeychain.h"
#include "fakes/OffThread.h"
#include "fakes/PrivateBus.h"
#include "platform/HelperFrames.h"
#include "platform/HelperKeychain.h"
#include "platform/Keychain.h"
#include "platform/LoadedModule.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace kq;

namespace {

const QString service = QStringLiteral("net.palvox.kq.test");

// The same attributes the app uses, without its schema name, so the counts see every copy.
const SecretSchema* anySchema()
{
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = "net.palvox.kq.TestProbe";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &s;
}

// Number of items with these attributes in any collection of the keyring.
int itemCount(const QString& account)
{
    GError* error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.data()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.data()));
    GList* items = secret_service_search_sync(nullptr, anySchema(), attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        qWarning() << "search failed:" << error->message;
        g_error_free(error);
        return -1;
    }
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// Writes raw bytes under the test service, bypassing the app's own encoding.
bool storeRaw(const QString& account, const QByteArray& bytes, const char* collection)
{
    GError* error = nullptr;
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.data()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.data()));
    const bool ok = secret_service_store_sync(nullptr, anySchema(), attributes, collection,
                                              "raw test item", value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (error) {
        qWarning() << "raw store failed:" << error->message;
        g_error_free(error);
    }
    return ok;
}

// The keychain helper of these tests, misbehaving as KQ_FAKE_KEYCHAIN says
// (FakeKeychainHelper.cpp).
QString fakeHelper()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tst_fake_keychain_helper");
}

// Sets an environment variable for the helpers started while it lives.
class HelperEnv {
public:
    HelperEnv(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
    ~HelperEnv() { qunsetenv(m_name); }
    HelperEnv(const HelperEnv&) = delete;
    HelperEnv& operator=(const HelperEnv&) = delete;

private:
    const char* m_name;
};

// The keychain helpers this process started, running or ended and not yet reaped.
std::map<pid_t, std::optional<int>> keychainHelpers()
{
    return fakes::childProcessStates(QStringLiteral("palvox-kq-keychain"));
}

// Every keychain helper this process started that `helpers` holds (it gathers them across
// calls: each call adds the ones running now, but for those in `others`) has ended for want of
// requests: seen ended with the idle status, or seen running and since reaped by the app, which
// reaps a helper as it ends.
bool helpersEndedIdle(std::map<pid_t, std::optional<int>>* helpers,
                      const std::map<pid_t, std::optional<int>>& others)
{
    static constexpr int reapedByTheApp = -2;
    const std::map<pid_t, std::optional<int>> now = keychainHelpers();
    for (auto& [pid, state] : *helpers) {
        if (!state && !now.contains(pid))
            state = reapedByTheApp;
    }
    for (const auto& [pid, state] : now) {
        if (!others.contains(pid))
            (*helpers)[pid] = state;
    }
    return !helpers->empty() &&
           std::all_of(helpers->begin(), helpers->end(), [](const auto& helper) {
               return helper.second == helperFrames::IdleExit || helper.second == reapedByTheApp;
           });
}

// Run in a child process with a broken or empty bus: one write, read and removal, as JSON.
int probe()
{
    const KeychainStatus set = Keychain::set(service, QStringLiteral("probe"), QStringLiteral("x"));
    const std::optional<QString> got = Keychain::get(service, QStringLiteral("probe"));
    const KeychainStatus removed = Keychain::remove(service, QStringLiteral("probe"));
    const QJsonObject out{{QStringLiteral("setOk"), set.ok},
                          {QStringLiteral("setError"), set.error},
                          {QStringLiteral("got"), got.has_value()},
                          {QStringLiteral("removeOk"), removed.ok},
                          {QStringLiteral("removeError"), removed.error}};
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}

} // namespace

using namespace std::chrono_literals;

class KeychainTest : public QObject {
    Q_OBJECT

    // Every test runs with the blocking calls (on the main thread and on another one) and with
    // the asynchronous ones, whose answers come through the main loop.
    bool m_async = false;
    bool m_otherThread = false;

    // The asynchronous forms never answer within the call: the caller's event loop runs until
    // the keyring has answered.
    template <class T> T answer(QCoro::Task<T> task)
    {
        const auto outcome = test::start(std::move(task));
        [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return outcome->done; }, 30000);
        m_answeredInline = m_answeredInline || !ended;
        return outcome->value.value_or(T{});
    }
    bool m_answeredInline = false;

    std::optional<QString> get(const QString& svc, const QString& account)
    {
        if (m_otherThread)
            return fakes::offThread([&] { return Keychain::get(svc, account); });
        return m_async ? answer(Keychain::read(svc, account)) : Keychain::get(svc, account);
    }
    KeychainStatus set(const QString& svc, const QString& account, const QString& value)
    {
        if (m_otherThread)
            return fakes::offThread([&] { return Keychain::set(svc, account, value); });
        return m_async ? answer(Keychain::write(svc, account, value))
                       : Keychain::set(svc, account, value);
    }
    KeychainStatus remove(const QString& svc, const QString& account)
    {
        if (m_otherThread)
            return fakes::offThread([&] { return Keychain::remove(svc, account); });
        return m_async ? answer(Keychain::erase(svc, account)) : Keychain::remove(svc, account);
    }

    // Write 1, erase, read, write 2, read, each started at once; `before(i)` runs before the
    // i-th call is made. Its outcome: the changes in the order they ended, and the two reads.
    struct Sequence {
        QStringList ended;
        std::shared_ptr<test::Outcome<std::optional<QString>>> afterErase;
        std::shared_ptr<test::Outcome<std::optional<QString>>> last;
        std::vector<QCoro::Task<>> changes;
    };
    static std::unique_ptr<Sequence> writeEraseWrite(const std::function<void(int)>& before)
    {
        auto run = std::make_unique<Sequence>();
        const auto note = [](QStringList* ended, QString step,
                             QCoro::Task<KeychainStatus> task) -> QCoro::Task<> {
            const KeychainStatus status = co_await std::move(task);
            ended->append(status ? step : step + QStringLiteral(" failed: ") + status.error);
        };
        const QString a = QStringLiteral("a");
        before(0);
        run->changes.push_back(note(&run->ended, QStringLiteral("write 1"),
                                    Keychain::write(service, a, QStringLiteral("1"))));
        before(1);
        run->changes.push_back(
            note(&run->ended, QStringLiteral("erase"), Keychain::erase(service, a)));
        before(2);
        run->afterErase = test::start(Keychain::read(service, a));
        before(3);
        run->changes.push_back(note(&run->ended, QStringLiteral("write 2"),
                                    Keychain::write(service, a, QStringLiteral("2"))));
        before(4);
        run->last = test::start(Keychain::read(service, a));
        return run;
    }
    // Each call ended after the one before it, and read what the calls before it left.
    static void checkEndedInOrder(const Sequence& run)
    {
        QCOMPARE(run.ended, (QStringList{"write 1", "erase", "write 2"}));
        QVERIFY(run.afterErase->done && run.afterErase->value);
        QCOMPARE(*run.afterErase->value, std::optional<QString>());
        QVERIFY(run.last->value);
        QCOMPARE(*run.last->value, std::optional<QString>(QStringLiteral("2")));
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("async");
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("blocking") << false << false;
        QTest::newRow("blocking, other thread") << false << true;
        QTest::newRow("main loop") << true << false;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, async);
        QFETCH_GLOBAL(bool, otherThread);
        m_async = async;
        m_otherThread = otherThread;
        m_answeredInline = false;
        for (const QString& account : {QStringLiteral("a"), QStringLiteral("b")})
            QVERIFY(Keychain::remove(service, account));
    }

    void cleanup() { QVERIFY2(!m_answeredInline, "an asynchronous call did not end"); }

    // A read of the Secret Service started on the main thread leaves it free: the call returns
    // before the keyring has answered, and timers fire meanwhile.
    void readLeavesTheMainLoopRunning()
    {
        if (!m_async)
            QSKIP("the blocking form waits by design");
        QVERIFY(Keychain::set(service, QStringLiteral("a"), QStringLiteral("kept")));
        bool ticked = false;
        QTimer::singleShot(0, this, [&] { ticked = true; });
        const auto read = test::start(Keychain::read(service, QStringLiteral("a")));
        QVERIFY(!read->done);
        QVERIFY(!ticked);
        QTRY_VERIFY(read->done);
        QVERIFY(ticked);
        QCOMPARE(read->value, std::optional<QString>(QStringLiteral("kept")));
    }

    // Calls made one after another end in that order even when the keyring is slow: a removal
    // never overtakes the write before it, nor a read the removal.
    void asynchronousCallsEndInTheOrderMade()
    {
        if (!m_async)
            QSKIP("the blocking calls end before they return");
        // Each call would take less time than the one before it, had it started at once.
        const std::shared_ptr<MemoryKeychain> slow = MemoryKeychain::install();
        const auto run = writeEraseWrite([&slow](int i) {
            constexpr std::chrono::milliseconds after[] = {120ms, 90ms, 60ms, 30ms, 1ms};
            slow->answerAfter(after[i]);
        });
        QVERIFY(!run->last->done);
        QTRY_VERIFY(run->last->done);
        Keychain::setBackend(nullptr);
        checkEndedInOrder(*run);
    }

    // Quitting while the keyring is still answering loses no change: what has not ended is done
    // at once, in order, and each call ending later leaves the same items.
    void changesNotEndedAreDoneAtQuit()
    {
        if (!m_async)
            QSKIP("the blocking calls end before they return");
        const std::shared_ptr<MemoryKeychain> slow = MemoryKeychain::install();
        const QString a = QStringLiteral("a");
        const QString b = QStringLiteral("b");
        QVERIFY(slow->set(service, b, QStringLiteral("old")));
        slow->answerAfter(200ms);
        const auto w1 = test::start(Keychain::write(service, a, QStringLiteral("1")));
        const auto e = test::start(Keychain::erase(service, b));
        const auto w2 = test::start(Keychain::write(service, a, QStringLiteral("2")));
        const auto w3 = test::start(Keychain::write(service, b, QStringLiteral("new")));
        QVERIFY(!w1->done);
        Keychain::finishPending();
        const QMap<MemoryKeychain::Key, QString> expected{{{service, a}, QStringLiteral("2")},
                                                          {{service, b}, QStringLiteral("new")}};
        QCOMPARE(slow->items(), expected);
        QTRY_VERIFY(w3->done);
        QVERIFY(w1->done && e->done && w2->done);
        QCOMPARE(slow->items(), expected);
        // Nothing is left to do again.
        slow->failWrites(QStringLiteral("gone"));
        Keychain::finishPending();
        Keychain::setBackend(nullptr);
        QCOMPARE(slow->items(), expected);
    }

    // The same through the keychain helper over a slow keyring: each answer comes through the
    // main loop and is the answer to its own call.
    void slowHelperKeepsTheOrderMade()
    {
        if (!m_async)
            QSKIP("the blocking calls end before they return");
        const HelperEnv slow("KQ_FAKE_KEYCHAIN", "slow:120,90,60,30,1");
        Keychain::setBackend(std::make_shared<HelperKeychain>(fakeHelper()));
        const auto run = writeEraseWrite([](int) {});
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);
        QVERIFY(!run->last->done);
        QTRY_VERIFY_WITH_TIMEOUT(run->last->done, 30000);
        Keychain::setBackend(nullptr);
        // The main loop ran all along (about 300 ms of answers).
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        checkEndedInOrder(*run);
    }

    // Quitting while the keychain helper is still answering: the blocking calls, on a helper of
    // their own, do the changes not ended yet, and the answers coming later change nothing.
    void slowHelperChangesNotEndedAreDoneAtQuit()
    {
        if (!m_async)
            QSKIP("the blocking calls end before they return");
        const QString a = QStringLiteral("a");
        const QString b = QStringLiteral("b");
        QVERIFY(Keychain::set(service, b, QStringLiteral("old")));
        const HelperEnv slow("KQ_FAKE_KEYCHAIN", "slow:150");
        Keychain::setBackend(std::make_shared<HelperKeychain>(fakeHelper()));
        const auto w1 = test::start(Keychain::write(service, a, QStringLiteral("1")));
        const auto e = test::start(Keychain::erase(service, b));
        const auto w2 = test::start(Keychain::write(service, a, QStringLiteral("2")));
        const auto w3 = test::start(Keychain::write(service, b, QStringLiteral("new")));
        QVERIFY(!w1->done);
        Keychain::finishPending();
        Keychain::setBackend(nullptr);
        QCOMPARE(Keychain::get(service, a), QStringLiteral("2"));
        QCOMPARE(Keychain::get(service, b), QStringLiteral("new"));
        QTRY_VERIFY_WITH_TIMEOUT(w3->done, 30000);
        for (const auto& write : {w1, e, w2, w3})
            QVERIFY(write->done && write->value && write->value->ok);
        QCOMPARE(Keychain::get(service, a), QStringLiteral("2"));
        QCOMPARE(Keychain::get(service, b), QStringLiteral("new"));
        QCOMPARE(itemCount(a), 1);
        QCOMPARE(itemCount(b), 1);
    }

    // A keychain helper that is missing, dies or answers what is not the answer ends each call
    // as a failed keyring does, never in a hang: nothing is read, a write or removal fails
    // saying why.
    void helperFailuresEndLikeAFailedKeyring_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("did not start");
        QTest::newRow("exits") << QByteArray("exit") << QStringLiteral("it exited");
        QTest::newRow("crashes") << QByteArray("crash") << QStringLiteral("it exited");
        QTest::newRow("garbage") << QByteArray("garbage") << QStringLiteral("garbage");
        QTest::newRow("oversized frame") << QByteArray("oversized") << QStringLiteral("garbage");
        QTest::newRow("another call's answer")
            << QByteArray("wrong-call") << QStringLiteral("garbage");
        QTest::newRow("no answer") << QByteArray("silent") << QStringLiteral("in time");
        QTest::newRow("another version")
            << QByteArray("other-version") << QStringLiteral("another version of the app");
    }
    void helperFailuresEndLikeAFailedKeyring()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, reason);
        QVERIFY(Keychain::set(service, QStringLiteral("a"), QStringLiteral("kept")));
        const HelperEnv misbehave("KQ_FAKE_KEYCHAIN", mode);
        const QString program =
            mode.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/none/helper")
                           : fakeHelper();
        // The deadline is what ends a silent helper; the others fail on their own, and a loaded
        // machine may take longer than a short deadline only to start the helper.
        Keychain::setBackend(
            std::make_shared<HelperKeychain>(program, mode == "silent" ? 100ms : 20000ms));
        for (int call = 0; call < 3; ++call)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^the keychain helper ")));
        const std::optional<QString> got = get(service, QStringLiteral("a"));
        const KeychainStatus stored = set(service, QStringLiteral("a"), QStringLiteral("new"));
        const KeychainStatus removed = remove(service, QStringLiteral("a"));
        Keychain::setBackend(nullptr);
        QCOMPARE(got, std::nullopt);
        for (const KeychainStatus& status : {stored, removed}) {
            QVERIFY(!status);
            QVERIFY2(status.error.startsWith(QStringLiteral("the keychain helper ")) &&
                         status.error.contains(reason),
                     qPrintable(status.error));
        }
        QCOMPARE(Keychain::get(service, QStringLiteral("a")), QStringLiteral("kept"));
    }

    // The keychain helper started by an app of another version (or by hand) ends at once with
    // its own status, reading nothing: that app's frames need not be its own.
    void helperRefusesAnAppOfAnotherVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("another version") << QStringList{QStringLiteral("--app-version=0.0.1")};
        QTest::newRow("none") << QStringList{};
    }
    void helperRefusesAnAppOfAnotherVersion()
    {
        QFETCH(QStringList, arguments);
        QProcess helper;
        helper.start(loadedModule::path(QStringLiteral("palvox-kq-keychain")), arguments);
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), helperFrames::VersionExit);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray());
    }

    // The next call after a helper died, or ended for want of requests, starts it again.
    void endedHelperIsStartedAgain()
    {
        QVERIFY(Keychain::set(service, QStringLiteral("a"), QStringLiteral("kept")));
        {
            const HelperEnv diesOnSecond("KQ_FAKE_KEYCHAIN", "exit-second");
            Keychain::setBackend(std::make_shared<HelperKeychain>(fakeHelper()));
            QCOMPARE(get(service, QStringLiteral("a")), QStringLiteral("kept"));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("keychain helper failed")));
            QCOMPARE(get(service, QStringLiteral("a")), std::nullopt);
            QCOMPARE(get(service, QStringLiteral("a")), QStringLiteral("kept"));
        }
        {
            // The helper of the keychain the test began with ends in its own time (ten seconds
            // after init() used it): only the ones started here are waited for.
            const std::map<pid_t, std::optional<int>> before = keychainHelpers();
            const HelperEnv idle("PALVOX_KQ_KEYCHAIN_IDLE_MS", "50");
            const auto helper = std::make_shared<HelperKeychain>(HelperKeychain::keychainHelper());
            Keychain::setBackend(helper);
            helper->prepare();
            QCOMPARE(get(service, QStringLiteral("a")), QStringLiteral("kept"));
            std::map<pid_t, std::optional<int>> ended;
            QTRY_VERIFY_WITH_TIMEOUT(helpersEndedIdle(&ended, before), 20000);
            QVERIFY(set(service, QStringLiteral("a"), QStringLiteral("again")));
            // A new helper answered, and it too ended once idle.
            std::map<pid_t, std::optional<int>> again;
            QTRY_VERIFY_WITH_TIMEOUT(helpersEndedIdle(&again, before), 20000);
            QVERIFY(std::any_of(again.begin(), again.end(), [&ended](const auto& helper) {
                return !ended.contains(helper.first);
            }));
            QCOMPARE(get(service, QStringLiteral("a")), QStringLiteral("again"));
        }
        Keychain::setBackend(nullptr);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << QStringLiteral("rt-8f3c1e");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ascii") << QStringLiteral("pässwörd ✓ 密码");
        QTest::newRow("long") << QString(4096, QLatin1Char('k'));
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        QVERIFY(set(service, QStringLiteral("a"), value));
        const auto got = get(service, QStringLiteral("a"));
        QVERIFY(got.has_value());
        QCOMPARE(*got, value);
        QCOMPARE(itemCount(QStringLiteral("a")), 1);
        // Items are keyed by both attributes.
        QVERIFY(!get(service, QStringLiteral("b")).has_value());
        QVERIFY(!get(QStringLiteral("net.palvox.kq.other"), QStringLiteral("a")));
    }

    void setTwiceKeepsOneItemWithTheSecondValue()
    {
        QVERIFY(set(service, QStringLiteral("a"), QStringLiteral("first")));
        QVERIFY(set(service, QStringLiteral("a"), QStringLiteral("second")));
        QCOMPARE(get(service, QStringLiteral("a")), QStringLiteral("second"));
        QCOMPARE(itemCount(QStringLiteral("a")), 1);
    }

    void setDropsCopiesInOtherCollections()
    {
        QVERIFY(storeRaw(QStringLiteral("a"), "stale", SECRET_COLLECTION_SESSION));
        QCOMPARE(itemCount(QStringLiteral("a")), 1);
        QVERIFY(set(service, QStringLiteral("a"), QStringLiteral("fresh")));
        QCOMPARE(itemCount(QStringLiteral("a")), 1);
        QCOMPARE(get(service, QStringLiteral("a")), QStringLiteral("fresh"));
    }

    void removeDeletesEveryCopyAndMissingIsSilent()
    {
        QVERIFY(storeRaw(QStringLiteral("a"), "one", SECRET_COLLECTION_SESSION));
        QVERIFY(set(service, QStringLiteral("a"), QStringLiteral("two")));
        QVERIFY(set(service, QStringLiteral("b"), QStringLiteral("kept")));
        QVERIFY(remove(service, QStringLiteral("a")));
        QCOMPARE(itemCount(QStringLiteral("a")), 0);
        QVERIFY(!get(service, QStringLiteral("a")).has_value());
        QCOMPARE(get(service, QStringLiteral("b")), QStringLiteral("kept"));

        const KeychainStatus again = remove(service, QStringLiteral("a"));
        QVERIFY2(again.ok, qPrintable(again.error));
    }

    void invalidUtf8ReadsAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone continuation") << QByteArray("ab\x80"
                                                         "cd");
        QTest::newRow("truncated sequence") << QByteArray("pass\xe2\x82");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf");
        QTest::newRow("embedded nul") << QByteArray("ab\0cd", 5);
    }
    void invalidUtf8ReadsAsAbsent()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(storeRaw(QStringLiteral("a"), bytes, SECRET_COLLECTION_DEFAULT));
        QVERIFY(!get(service, QStringLiteral("a")).has_value());
    }

    void noSecretServiceFailsWithItsReason_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no session bus") << false << QString();
        QTest::newRow("bus without a Secret Service")
            << true << QStringLiteral("org.freedesktop.secrets");
    }
    void noSecretServiceFailsWithItsReason()
    {
        QFETCH(bool, withBus);
        QFETCH(QString, reason);

        PrivateBus bus;
        if (withBus)
            QVERIFY(bus.start());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KQ_KEYCHAIN_PROBE"), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.remove(QStringLiteral("DISPLAY"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // Generous: a hang is the fault looked for, and the D-Bus timeout alone is 25 s.
        QVERIFY2(child.waitForFinished(60000), "the keychain calls hung without a Secret Service");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        const QJsonObject out = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        QVERIFY2(!out.isEmpty(), child.readAllStandardError().constData());
        QCOMPARE(out[QStringLiteral("setOk")].toBool(true), false);
        QCOMPARE(out[QStringLiteral("got")].toBool(true), false);
        QCOMPARE(out[QStringLiteral("removeOk")].toBool(true), false);
        const QString setError = out[QStringLiteral("setError")].toString();
        QVERIFY2(!setError.isEmpty(), "a failed write names its reason");
        QVERIFY2(setError.contains(reason), qPrintable(setError));
        QVERIFY(!out[QStringLiteral("removeError")].toString().isEmpty());
    }
};

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("KQ_KEYCHAIN_PROBE"))
        return probe();
    QCoreApplication app(argc, argv);
    KeychainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "KeychainTest.moc"
