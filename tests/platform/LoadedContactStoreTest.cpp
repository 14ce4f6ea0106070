/*
 * Tests LoadedContactStore in two cases. In the first, the module path comes from an environment
 * variable and each call runs through offThread, so the store is used only from worker threads.
 * That test ensures a group, saves one card into it, and then checks that both find and contacts
 * see the contact under the id the save returned. In the second, the path does not exist: every
 * call returns an empty or Unknown answer, and a save reports an error.
 */
#include "platform/LoadedContactStore.h"
#include "fakes/OffThread.h"

#include <QRegularExpression>
#include <QTest>

using kq::ContactStore;
using kq::LoadedContactStore;
using kq::fakes::offThread;

// The address book the app reaches through its module: the real module from the build tree
// against the session bus's Evolution Data Server, and a module that is not there.
class LoadedContactStoreTest : public QObject {
    Q_OBJECT

private slots:
    void moduleSavesAndReadsContactsOffTheGuiThread()
    {
        const QString path = qEnvironmentVariable("KQ_ADDRESSBOOK_MODULE");
        // The test fails rather than skips when the variable is unset, so the run must point it at
        // the built module.
        QVERIFY(!path.isEmpty());
        LoadedContactStore store(path);
        // Loaded by the first call, on the worker thread that makes it.
        QVERIFY(offThread([&store] { return store.available(); }));
        const auto group =
            offThread([&store] { return store.ensureGroup(QStringLiteral("palvox KQ")); });
        QVERIFY(group);

        ContactStore::Card card;
        card.givenName = QStringLiteral("Åsa");
        card.familyName = QStringLiteral("Lindqvist");
        card.fullName = QStringLiteral("Åsa Lindqvist");
        card.numbers = {QStringLiteral("+46 8 123 456")};
        ContactStore::SaveRequest request;
        request.creates.push_back(card);
        // The card goes into the group just ensured. The request is captured by value, so the
        // worker thread gets its own copy.
        request.group = group;
        const auto saved = offThread([&store, request] { return store.save(request); });
        // The failure message is the store's own error text; value_or gives an empty string when
        // there is none.
        QVERIFY2(!saved.error, qPrintable(saved.error.value_or(QString())));
        QCOMPARE(saved.createdIds.size(), 1);
        const QString id = saved.createdIds.first();

        QCOMPARE(offThread([&store, id] { return store.find(id); }), ContactStore::Lookup::Exists);
        const auto all = offThread([&store] { return store.contacts(); });
        // contacts lists the whole address book, which may hold other entries, so the saved one is
        // found by its id rather than by position.
        const auto listed = std::find_if(
            all.cbegin(), all.cend(), [&id](const ContactStore::Contact& c) { return c.id == id; });
        QVERIFY(listed != all.cend());
        QCOMPARE(listed->fullName, QStringLiteral("Åsa Lindqvist"));
        QCOMPARE(listed->numbers, card.numbers);
    }

    void missingModuleIsAnUnavailableStore()
    {
        // The expected warning is registered before any call that could emit it.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("address book module did not load")));
        LoadedContactStore store(QStringLiteral("/nonexistent/libkq_addressbook.so"));
        QVERIFY(!store.available());
        QVERIFY(store.contacts().isEmpty());
        QCOMPARE(store.ensureGroup(QStringLiteral("palvox KQ")), std::nullopt);
        // Without a module, a lookup answers Unknown rather than Exists.
        QCOMPARE(store.find(QStringLiteral("book/contact")), ContactStore::Lookup::Unknown);

        ContactStore::SaveRequest request;
        request.creates.push_back(ContactStore::Card{});
        const ContactStore::SaveResult result = store.save(request);
        // The save fails with an error naming the module and creates no ids, even though the
        // request held a card.
        QVERIFY(result.error);
        QVERIFY(result.error->contains(QStringLiteral("address book module")));
        QVERIFY(result.createdIds.isEmpty());
    }
};

QTEST_GUILESS_MAIN(LoadedContactStoreTest)
#include "LoadedContactStoreTest.moc"
