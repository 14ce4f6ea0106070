#include "platform/HelperContactStore.h"
#include "fakes/ChildProcesses.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/OffThread.h"
#include "platform/ContactWire.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>

using kq::ContactStore;
using kq::HelperContactStore;
using kq::fakes::childProcesses;
using kq::fakes::offThread;
namespace contactWire = kq::contactWire;

namespace {

const QString helperName = QStringLiteral("palvox-kq-contacts");

ContactStore::Card card(const QString& given, const QString& family, const QString& number)
{
    ContactStore::Card c;
    c.givenName = given;
    c.familyName = family;
    c.fullName = given + u' ' + family;
    c.numbers = {number};
    return c;
}

} // namespace

// The address book the app reaches through its helper program: the real helper from the build
// tree against the session bus's Evolution Data Server, and helpers that fail in each way a
// program can.
class HelperContactStoreTest : public QObject {
    Q_OBJECT

private slots:
    void helperSavesAndReadsContactsOffTheGuiThread()
    {
        HelperContactStore store(HelperContactStore::contactsHelper());
        // Started by the first call, on the worker thread that makes it.
        QVERIFY(childProcesses(helperName).isEmpty());
        QVERIFY(offThread([&store] { return store.available(); }));
        QCOMPARE(childProcesses(helperName).size(), 1);
        const auto group =
            offThread([&store] { return store.ensureGroup(QStringLiteral("palvox KQ")); });
        QVERIFY(group);

        ContactStore::Card created = card(QStringLiteral("Åsa"), QStringLiteral("Lindqvist"),
                                          QStringLiteral("+46 8 123 456"));
        created.photo = QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
        ContactStore::SaveRequest request;
        request.creates.push_back(created);
        request.group = group;
        const auto saved = offThread([&store, request] { return store.save(request); });
        QVERIFY2(!saved.error, qPrintable(saved.error.value_or(QString())));
        QCOMPARE(saved.createdIds.size(), 1);
        const QString id = saved.createdIds.first();

        QCOMPARE(offThread([&store, id] { return store.find(id); }), ContactStore::Lookup::Exists);
        const auto all = offThread([&store] { return store.contacts(); });
        const auto listed = std::find_if(
            all.cbegin(), all.cend(), [&id](const ContactStore::Contact& c) { return c.id == id; });
        QVERIFY(listed != all.cend());
        QCOMPARE(listed->fullName, QStringLiteral("Åsa Lindqvist"));
        QCOMPARE(listed->numbers, created.numbers);
    }

    // A helper that ended (crashed, killed) is started again by the next call.
    void helperThatEndedIsStartedAgain()
    {
        HelperContactStore store(HelperContactStore::contactsHelper());
        QVERIFY(store.available());
        const QList<pid_t> first = childProcesses(helperName);
        QCOMPARE(first.size(), 1);
        QCOMPARE(::kill(first.first(), SIGKILL), 0);
        siginfo_t info{};
        QCOMPARE(::waitid(P_PID, id_t(first.first()), &info, WEXITED | WNOWAIT), 0);

        QVERIFY(store.available());
        const QList<pid_t> second = childProcesses(helperName);
        QCOMPARE(second.size(), 1);
        QVERIFY(second.first() != first.first());
    }

    // With no request for a while the helper ends (the app does not keep the address book's
    // libraries alive in a second process) and is reaped then, not left a zombie until the next
    // call; that call starts it again and is answered.
    void idleHelperEndsAndComesBackForTheNextCall()
    {
        qputenv("PALVOX_KQ_CONTACTS_IDLE_MS", "200");
        const auto restore = qScopeGuard([] { qunsetenv("PALVOX_KQ_CONTACTS_IDLE_MS"); });
        HelperContactStore store(HelperContactStore::contactsHelper());
        QVERIFY(store.available());
        QCOMPARE(childProcesses(helperName).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(childProcesses(helperName).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(kq::fakes::endedUnreapedChildren().isEmpty(), 10000);
        QVERIFY(store.available());
        QCOMPARE(childProcesses(helperName).size(), 1);
    }

    // A helper that ends for want of requests just as one is written has read none of it: the
    // request goes to a new helper instead of failing. Any other end fails the call (the
    // broken helpers below), since the helper may have acted on it.
    void requestMeetingAnIdleEndIsSentAgain()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(helperName);
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first start ends at once as an idle helper does; the second is the real one.
        file.write("#!/bin/sh\n[ -e \"$0.started\" ] || { : > \"$0.started\"; exit " +
                   QByteArray::number(contactWire::IdleExit) + "; }\nexec '" +
                   HelperContactStore::contactsHelper().toLocal8Bit() + "' \"$@\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        HelperContactStore store(program);
        QVERIFY(store.available());
        QVERIFY(QFile::exists(program + QStringLiteral(".started")));
    }

    void brokenHelperIsAnUnavailableStore_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no program at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "did not start";
        QTest::newRow("exits at once") << QByteArray("exit 0") << "it exited";
        QTest::newRow("frame cut short")
            << QByteArray(R"(printf '\000\000\000\010\001'; exit 0)") << "it exited";
        QTest::newRow("frame over the bound")
            << QByteArray(R"(printf '\377\377\377\377'; exec cat >/dev/null)") << "garbage";
        QTest::newRow("answer to another call")
            << QByteArray(R"(printf '\000\000\000\001\011'; exec cat >/dev/null)") << "garbage";
        // A list count that no frame can hold is refused before anything is reserved for it.
        QTest::newRow("list count beyond the frame")
            << QByteArray(R"(printf '\000\000\000\005\002\377\377\377\377'; exec cat >/dev/null)")
            << "garbage";
        QTest::newRow("text") << QByteArray("echo 'Segmentation fault'; exec cat >/dev/null")
                              << "garbage";
        QTest::newRow("silent") << QByteArray("while read -r line; do :; done")
                                << "did not answer in time";
    }

    // Every call fails with the reason, logged, and without taking the app down; each call
    // starts the helper again.
    void brokenHelperIsAnUnavailableStore()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString program = dir.filePath(helperName);
        if (script.isEmpty()) {
            program = QStringLiteral("/nonexistent/") + helperName;
        } else {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script + '\n');
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QRegularExpression warning(QStringLiteral("address book helper .*") + reason);
        for (int i = 0; i < 5; ++i)
            QTest::ignoreMessage(QtWarningMsg, warning);

        HelperContactStore store(program, std::chrono::milliseconds(300));
        QVERIFY(!store.available());
        QVERIFY(store.contacts().isEmpty());
        QCOMPARE(store.ensureGroup(QStringLiteral("palvox KQ")), std::nullopt);
        QCOMPARE(store.find(QStringLiteral("book/contact")), ContactStore::Lookup::Unknown);
        ContactStore::SaveRequest request;
        request.creates.push_back(ContactStore::Card{});
        const ContactStore::SaveResult result = store.save(request);
        QVERIFY(result.error);
        QVERIFY2(result.error->contains(reason), qPrintable(*result.error));
        QVERIFY(result.createdIds.isEmpty());
        QVERIFY(childProcesses(helperName).isEmpty());
    }

    // What the helper does with each request, over a store in memory: every field of a save
    // arrives, and the answers read back as the store gave them.
    void requestsAndAnswersKeepEveryField()
    {
        kq::fakes::MemoryContactStore memory;
        const QString kept = memory.addContact(QStringLiteral("Bo Ek"), {QStringLiteral("100")},
                                               QByteArray("picture"));
        const QString dropped = memory.addContact(QStringLiteral("Old"), {QStringLiteral("1")});
        const auto group = contactWire::readEnsureGroup(
            *contactWire::answer(memory, contactWire::ensureGroup(QStringLiteral("Colleagues"))));
        QVERIFY(group && *group);

        ContactStore::Card updated =
            card(QStringLiteral("Bo"), QStringLiteral("Ek"), QStringLiteral("+46 8 1"));
        updated.organization = QStringLiteral("Palvox");
        updated.numberLabel = QStringLiteral("work");
        updated.workEmail = QStringLiteral("bo@example.test");
        ContactStore::Card created =
            card(QStringLiteral("Cy"), QStringLiteral("Dahl"), QStringLiteral("200"));
        created.photo = QByteArray("\0\1\2", 3);
        ContactStore::SaveRequest request;
        request.updates.push_back({kept, updated});
        request.creates.push_back(created);
        request.deletes = {dropped};
        request.group = *group;
        const auto saved =
            contactWire::readSave(*contactWire::answer(memory, contactWire::save(request)));
        QVERIFY(saved);
        QVERIFY(!saved->error);
        QCOMPARE(saved->createdIds.size(), 1);

        QCOMPARE(memory.stored(kept)->card.organization, updated.organization);
        QCOMPARE(memory.stored(kept)->card.workEmail, updated.workEmail);
        QCOMPARE(memory.stored(kept)->card.numberLabel, updated.numberLabel);
        QCOMPARE(memory.stored(saved->createdIds.first())->card.photo, created.photo);
        QCOMPARE(memory.stored(saved->createdIds.first())->book, group->value().ref);
        QVERIFY(!memory.stored(dropped));

        const auto contacts =
            contactWire::readContacts(*contactWire::answer(memory, contactWire::contacts()));
        QVERIFY(contacts);
        QCOMPARE(*contacts, memory.contacts());
        QCOMPARE(contactWire::readFind(*contactWire::answer(memory, contactWire::find(dropped))),
                 ContactStore::Lookup::Gone);

        memory.setSaveError(QStringLiteral("The book is read-only"));
        QCOMPARE(
            contactWire::readSave(*contactWire::answer(memory, contactWire::save(request)))->error,
            std::optional(QStringLiteral("The book is read-only")));
    }

    // Requests the helper cannot read end it rather than reach the store.
    void unreadableRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unknown call") << QByteArray("\x09", 1);
        QTest::newRow("lookup without its id") << QByteArray("\x04", 1);
        QTest::newRow("trailing bytes") << contactWire::available() + 'x';
        QTest::newRow("save with a count beyond the frame")
            << QByteArray("\x05\xff\xff\xff\xff", 5);
    }

    void unreadableRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        kq::fakes::MemoryContactStore memory;
        QCOMPARE(contactWire::answer(memory, request), std::nullopt);
        QCOMPARE(memory.saveCalls(), 0);
        QCOMPARE(memory.findCalls(), 0);
    }
};

QTEST_GUILESS_MAIN(HelperContactStoreTest)
#include "HelperContactStoreTest.moc"
