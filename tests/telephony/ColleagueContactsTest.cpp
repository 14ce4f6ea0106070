/*
 * Unit tests for ColleagueContacts, run against an in-memory contact store and a settings file
 * that each test function gets in its own temporary directory. The static apply step is driven
 * directly with a colleague list and the previous export map, and the tests check the store
 * contents, the store's call counters and the returned map and error. Later tests build a
 * ColleagueContacts object over the same shared store, turn it on or off, sync directory entries
 * through a fake avatar loader, and check the flag and map saved under the colleagues.export keys.
 * Held saves in the fake store let a test stop a sync partway, send more requests, then release
 * it.
 */
#include "telephony/ColleagueContacts.h"
#include "data/Settings.h"
#include "fakes/MemoryContactStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using kq::ColleagueContacts;
using kq::ContactStore;
using kq::DirectoryEntry;
using kq::fakes::MemoryContactStore;
using Colleague = ColleagueContacts::Colleague;
using ExportMap = ColleagueContacts::ExportMap;

namespace {

// Expected organization, number label, category and group name on exported contacts; the checks
// compare against this constant rather than repeating the literal.
const QString Product = QStringLiteral("palvox KQ");
// The exact lastError text expected when turning on finds the store unavailable.
const QString AccessText = QStringLiteral("The address book does not answer. Once it runs, turn on "
                                          "\"Colleagues in address book\" again.");

// Builds a Colleague by aggregate order: id, name, e-mail, numbers, a fifth optional field that
// these tests always leave unset, and the picture bytes. Leaving email or image out passes
// nullopt, which the update test uses to tell "clear" from "keep".
Colleague colleague(const QString& id, const QString& name, const QStringList& numbers,
                    std::optional<QString> email = std::nullopt,
                    std::optional<QByteArray> image = std::nullopt)
{
    return Colleague{id, name, std::move(email), numbers, std::nullopt, std::move(image)};
}

DirectoryEntry entry(const QString& id, const QString& name, std::optional<QStringList> numbers,
                     std::optional<QString> avatarUrl = std::nullopt)
{
    DirectoryEntry e;
    e.id = id;
    e.name = name;
    e.email = id + QStringLiteral("@example.com");
    e.extension_ = QStringLiteral("2") + id;
    e.numbers = std::move(numbers);
    // An empty avatarUrl still creates an AvatarRef with version 1, so the loader is called with
    // an empty URL and returns nullopt. Passing no URL at all creates no ref, and the loader is
    // never asked.
    if (avatarUrl)
        e.avatar = kq::AvatarRef{*avatarUrl, QStringLiteral("1")};
    return e;
}

} // namespace

class ColleagueContactsTest : public QObject {
    Q_OBJECT

private:
    // Replaced in init, so each test function gets its own settings file; replacing the unique_ptr
    // deletes the previous directory.
    std::unique_ptr<QTemporaryDir> dir;
    // Shared so that a ColleagueContacts instance and the test inspect the very same store.
    std::shared_ptr<MemoryContactStore> store;
    // URLs handed to the fake loader, in call order, so a test can tell which avatars were fetched
    // and which were skipped.
    QStringList avatarsLoaded;

    // One synchronous apply against the current store. It returns the new export map (colleague id
    // to contact id) and an optional error.
    ColleagueContacts::Result apply(const QList<Colleague>& colleagues, const ExportMap& map)
    {
        return ColleagueContacts::apply(*store, colleagues, map);
    }

    // Fake avatar loader. It logs every URL, gives nullopt for an empty URL, and otherwise gives
    // the URL's UTF-8 bytes as the picture. That way card.photo shows which avatar ended up on
    // which contact; for example ada.png becomes the bytes "ada.png".
    ColleagueContacts::AvatarLoader loader()
    {
        return [this](kq::AvatarRef ref) -> QCoro::Task<std::optional<QByteArray>> {
            avatarsLoaded << ref.url;
            if (ref.url.isEmpty())
                co_return std::nullopt;
            co_return ref.url.toUtf8();
        };
    }

    // Full names of every stored contact, sorted so that comparisons do not depend on the order of
    // the store.
    QStringList exportedNames() const
    {
        QStringList names;
        for (const auto& s : store->all())
            names << s.card.fullName;
        names.sort();
        return names;
    }

    // Waits up to ten seconds for idle to have been emitted count times, then requires that
    // syncing has ended.
    void waitIdle(ColleagueContacts& contacts, QSignalSpy& idle, int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(idle.size(), count, 10000);
        QVERIFY(!contacts.syncing());
    }

private slots:
    // Runs before each test function. Resetting the settings path, the store and the loader log
    // means a flag or map written by one test never reaches the next.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        kq::Settings::setFilePath(dir->filePath(QStringLiteral("kq.ini")));
        store = std::make_shared<MemoryContactStore>();
        avatarsLoaded.clear();
    }

    // These rows pin down splitName. Only the ASCII space separates words, runs of spaces count as
    // one, the last word is the family name, and the earlier words are joined by single spaces to
    // form the given name. With fewer than two words the input comes back untouched as the given
    // name, padding included, and the family name is empty.
    void splitName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("family");
        QTest::newRow("three words") << "Anna Maria Berger"
                                     << "Anna Maria"
                                     << "Berger";
        QTest::newRow("one word") << "Cher"
                                  << "Cher"
                                  << "";
        QTest::newRow("spaces around and between") << "  Ada   Lovelace  "
                                                   << "Ada"
                                                   << "Lovelace";
        // The words are Jean, Paul and Sartre, so the given name is rebuilt as "Jean Paul" with
        // one space.
        QTest::newRow("inner runs kept out of given") << "Jean  Paul   Sartre"
                                                      << "Jean Paul"
                                                      << "Sartre";
        // A single word keeps its trailing or leading space, while the multi-word row above drops
        // all outer spaces.
        QTest::newRow("one word, trailing space") << "Ada "
                                                  << "Ada "
                                                  << "";
        QTest::newRow("leading space, one word") << " Ada"
                                                 << " Ada"
                                                 << "";
        QTest::newRow("only spaces") << "   "
                                     << "   "
                                     << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // Neither a tab nor a no-break space separates words, so each of these names counts as one
        // word.
        QTest::newRow("tab does not split") << "Ada\tLovelace"
                                            << "Ada\tLovelace"
                                            << "";
        QTest::newRow("no-break space does not split") << "Ada\u00a0Lovelace"
                                                       << "Ada\u00a0Lovelace"
                                                       << "";
    }

    void splitName()
    {
        QFETCH(QString, name);
        QFETCH(QString, given);
        QFETCH(QString, family);
        const auto [g, f] = ColleagueContacts::splitName(name);
        QCOMPARE(g, given);
        QCOMPARE(f, family);
    }

    // With no colleagues and no previous map, the group is never looked up or created, yet one
    // save still runs.
    void emptyRunTouchesNoGroup()
    {
        const auto result = apply({}, {});
        QVERIFY(result.map.isEmpty());
        QVERIFY(!result.error);
        QCOMPARE(store->ensureGroupCalls(), 0);
        QCOMPARE(store->saveCalls(), 1);
        QVERIFY(store->groups().isEmpty());
    }

    // A new contact gets the split name, Product as its organization and number label, its numbers
    // in their given order, the e-mail and picture, and Product as its only category. It is placed
    // in the one group that this apply created.
    void createdContactCarriesEveryField()
    {
        const auto result =
            apply({colleague(QStringLiteral("u1"), QStringLiteral("Anna Maria Berger"),
                             {QStringLiteral("+1 555 0100"), QStringLiteral("0301234")},
                             QStringLiteral("anna@example.com"), QByteArray("jpeg"))},
                  {});
        QVERIFY(!result.error);
        QCOMPARE(result.map.size(), 1);
        const auto s = store->stored(result.map.value(QStringLiteral("u1")));
        QVERIFY(s);
        QCOMPARE(s->card.givenName, QStringLiteral("Anna Maria"));
        QCOMPARE(s->card.familyName, QStringLiteral("Berger"));
        QCOMPARE(s->card.organization, Product);
        QCOMPARE(s->card.numbers,
                 (QStringList{QStringLiteral("+1 555 0100"), QStringLiteral("0301234")}));
        QCOMPARE(s->card.numberLabel, Product);
        QCOMPARE(s->card.workEmail, std::optional<QString>(QStringLiteral("anna@example.com")));
        QCOMPARE(s->card.photo, std::optional<QByteArray>("jpeg"));
        QCOMPARE(s->categories, QStringList{Product});
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(s->book, store->groups().first().ref);
    }

    // An update writes the exported fields back over the user's changes, but the two optional
    // fields behave differently: a missing e-mail clears the stored one, while a missing picture
    // keeps the old photo. The category is not restored.
    void updateWritesBackOverUserEdits()
    {
        auto first = apply({colleague(QStringLiteral("u1"), QStringLiteral("Ben Okafor"),
                                      {QStringLiteral("5550001")},
                                      QStringLiteral("ben@example.com"), QByteArray("old"))},
                           {});
        const QString id = first.map.value(QStringLiteral("u1"));
        // The user renames the contact, changes the company, adds an address and moves it out
        // of the category.
        store->edit(id, [](MemoryContactStore::Stored& s) {
            s.card.givenName = QStringLiteral("Benny");
            s.card.organization = QStringLiteral("Home");
            s.card.workEmail = QStringLiteral("private@example.com");
            s.categories.clear();
        });
        const auto second =
            apply({colleague(QStringLiteral("u1"), QStringLiteral("Ben Okafor"),
                             {QStringLiteral("5550002"), QStringLiteral("5550003")})},
                  first.map);
        QVERIFY(!second.error);
        // The same colleague id keeps its contact id, so the update creates no second contact.
        QCOMPARE(second.map, first.map);
        QCOMPARE(store->all().size(), 1);
        const auto s = store->stored(id);
        QCOMPARE(s->card.givenName, QStringLiteral("Ben"));
        QCOMPARE(s->card.organization, Product);
        QCOMPARE(s->card.numbers,
                 (QStringList{QStringLiteral("5550002"), QStringLiteral("5550003")}));
        QCOMPARE(s->card.workEmail, std::nullopt); // no e-mail clears the user's one
        QCOMPARE(s->card.photo, std::optional<QByteArray>("old")); // no picture keeps the old one
        QVERIFY(s->categories.isEmpty()); // updates never put it back into the group
    }

    // Three outcomes of looking up the contact named in the previous map: found, deleted, or the
    // store cannot say.
    void lookupOutcomeDecidesUpdateCreateOrKeep_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("newContact");
        QTest::addColumn<bool>("sameId");
        QTest::newRow("contact still there") << "none" << false << true;
        QTest::newRow("deleted by hand") << "delete" << true << false;
        // The store cannot tell: keep the entry and make no duplicate.
        QTest::newRow("store cannot tell") << "unknown" << false << true;
    }

    // In every row exactly one contact exists afterwards. A found contact is updated under its old
    // id. A deleted one is created again under a new id with the new number. An unknown lookup
    // keeps the old id and leaves the card as it was.
    void lookupOutcomeDecidesUpdateCreateOrKeep()
    {
        QFETCH(QString, change);
        QFETCH(bool, newContact);
        QFETCH(bool, sameId);
        const auto first = apply({colleague(QStringLiteral("u1"), QStringLiteral("Cleo Park"),
                                            {QStringLiteral("5550001")})},
                                 {});
        const QString id = first.map.value(QStringLiteral("u1"));
        if (change == QLatin1String("delete"))
            store->remove(id);
        else if (change == QLatin1String("unknown"))
            store->setLookupUnknown(id);

        const auto second = apply({colleague(QStringLiteral("u1"), QStringLiteral("Cleo Park"),
                                             {QStringLiteral("5550002")})},
                                  first.map);
        QVERIFY(!second.error);
        QCOMPARE(second.map.value(QStringLiteral("u1")) == id, sameId);
        QCOMPARE(store->all().size(), 1);
        const auto s = store->stored(second.map.value(QStringLiteral("u1")));
        QVERIFY(s);
        // In all three rows the contact is still in the category: the first apply set it, and the
        // re-created contact gets it again as a new contact.
        QCOMPARE(s->categories.isEmpty(), false);
        if (newContact)
            QCOMPARE(s->card.numbers, QStringList{QStringLiteral("5550002")});
        if (change == QLatin1String("unknown"))
            QCOMPARE(s->card.numbers,
                     QStringList{QStringLiteral("5550001")}); // untouched until it answers
    }

    // Colleagues missing from the new list lose their contacts. u3's lookup is made unknown, so
    // its contact is neither deleted nor dropped from the map yet.
    void departedColleaguesAreDeleted()
    {
        const auto first = apply(
            {colleague(QStringLiteral("u1"), QStringLiteral("Ada"), {QStringLiteral("5550001")}),
             colleague(QStringLiteral("u2"), QStringLiteral("Bo"), {QStringLiteral("5550002")}),
             colleague(QStringLiteral("u3"), QStringLiteral("Cy"), {QStringLiteral("5550003")})},
            {});
        store->setLookupUnknown(first.map.value(QStringLiteral("u3")));
        const auto second = apply(
            {colleague(QStringLiteral("u1"), QStringLiteral("Ada"), {QStringLiteral("5550001")})},
            first.map);
        QVERIFY(!second.error);
        QCOMPARE(exportedNames(), (QStringList{QStringLiteral("Ada"), QStringLiteral("Cy")}));
        // u3's contact could not be looked at: it stays in the map to be deleted next time.
        QCOMPARE(second.map.keys(), (QStringList{QStringLiteral("u1"), QStringLiteral("u3")}));

        // u3 answers again, so an apply with an empty list and the kept map deletes both remaining
        // contacts.
        store->setLookupUnknown(first.map.value(QStringLiteral("u3")), false);
        const auto removal = apply({}, second.map);
        QVERIFY(!removal.error);
        QVERIFY(removal.map.isEmpty());
        QVERIFY(store->all().isEmpty());
        // Deleting every contact does not delete the group that apply created.
        QCOMPARE(store->groups().size(), 1); // the empty group stays
    }

    // When save fails, apply returns the error together with the previous map. So u9, whose
    // contact was never saved, is not tracked, and u2 stays tracked because its deletion never
    // happened.
    void failedSaveKeepsThePreviousMap()
    {
        const auto first = apply(
            {colleague(QStringLiteral("u1"), QStringLiteral("Ada"), {QStringLiteral("5550001")}),
             colleague(QStringLiteral("u2"), QStringLiteral("Bo"), {QStringLiteral("5550002")})},
            {});
        store->setSaveError(QStringLiteral("The disk is full"));
        const auto failed = apply(
            {colleague(QStringLiteral("u1"), QStringLiteral("Ada"), {QStringLiteral("5550001")}),
             colleague(QStringLiteral("u9"), QStringLiteral("New"), {QStringLiteral("5550009")})},
            first.map);
        QCOMPARE(failed.error, std::optional<QString>(QStringLiteral("The disk is full")));
        QCOMPARE(failed.map, first.map); // u2's contact was not deleted: it stays tracked

        // A removal that fails keeps them tracked too, so turning off again can finish the job.
        const auto removal = apply({}, first.map);
        QCOMPARE(removal.map, first.map);
        store->setSaveError(std::nullopt);
        // Once saves succeed, the same removal empties both the map and the store.
        QVERIFY(apply({}, removal.map).map.isEmpty());
        QVERIFY(store->all().isEmpty());
    }

    // How the group is chosen: the first existing book with the Product name; otherwise a new one
    // is created; if that fails, new contacts go to the default book with no category. The result
    // is the same either way.
    void groupIsFoundMadeOrDoneWithout()
    {
        // Two books of that name: the first listed is used.
        const QString firstRef = store->addGroup(Product);
        store->addGroup(Product);
        auto result = apply(
            {colleague(QStringLiteral("u1"), QStringLiteral("Ada"), {QStringLiteral("5550001")})},
            {});
        // With two books of that name, the contact lands in the first one listed.
        QCOMPARE(store->stored(result.map.value(QStringLiteral("u1")))->book, firstRef);

        // Deleted by hand: made again, and only contacts created now join it.
        store->removeGroup(firstRef);
        // After firstRef is removed, the first group left is the duplicate, so removing it leaves
        // no book with that name.
        store->removeGroup(store->groups().first().ref);
        result = apply(
            {colleague(QStringLiteral("u1"), QStringLiteral("Ada"), {QStringLiteral("5550001")}),
             colleague(QStringLiteral("u2"), QStringLiteral("Bo"), {QStringLiteral("5550002")})},
            result.map);
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->stored(result.map.value(QStringLiteral("u2")))->book,
                 store->groups().first().ref);
        // u1 is found and updated, but it is not moved: its book is still the ref of the deleted
        // group.
        QCOMPARE(store->stored(result.map.value(QStringLiteral("u1")))->book, firstRef);

        // It cannot be made: new contacts go to the default book, in no category.
        store->removeGroup(store->groups().first().ref);
        store->setGroupCreationFails(true);
        // The empty previous map makes u3 a new contact, so it needs a group.
        result = apply(
            {colleague(QStringLiteral("u3"), QStringLiteral("Cy"), {QStringLiteral("5550003")})},
            {});
        QVERIFY(!result.error);
        const auto s = store->stored(result.map.value(QStringLiteral("u3")));
        // The fake store names its fallback book default.
        QCOMPARE(s->book, QStringLiteral("default"));
        QVERIFY(s->categories.isEmpty());
    }

    // Stored flag values. Only the text true or a boolean true turn the export on; no value,
    // false, or unknown text leave it off.
    void startsFromTheStoredFlag_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << QVariant() << false;
        QTest::newRow("true text") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("false text") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("bool") << QVariant(true) << true;
        QTest::newRow("garbage") << QVariant(QStringLiteral("yes please")) << false;
    }

    void startsFromTheStoredFlag()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        if (stored.isValid())
            kq::Settings().setValue(QStringLiteral("colleagues.export"), stored);
        // One entry is stored in the map, yet count is expected to be zero right after
        // construction whether or not the flag is on.
        kq::Settings().setValue(QStringLiteral("colleagues.export.map"),
                                QVariantMap{{QStringLiteral("u1"), QStringLiteral("mem-1")}});
        ColleagueContacts contacts(store);
        QCOMPARE(contacts.enabled(), enabled);
        QCOMPARE(contacts.count(), 0);
        QVERIFY(!contacts.syncing());
        QVERIFY(!contacts.lastError());
    }

    // readMap accepts only a map whose values are all text. A single number among them discards
    // the whole map, so the size is zero, just as with plain text or no value at all.
    void storedMapMustBeTextToText_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("size");
        QTest::newRow("map of text")
            << QVariant(QVariantMap{{QStringLiteral("a"), QStringLiteral("x")},
                                    {QStringLiteral("b"), QStringLiteral("y")}})
            << 2;
        QTest::newRow("a number inside")
            << QVariant(QVariantMap{{QStringLiteral("a"), QStringLiteral("x")},
                                    {QStringLiteral("b"), 3}})
            << 0;
        QTest::newRow("not a map") << QVariant(QStringLiteral("a=x")) << 0;
        QTest::newRow("missing") << QVariant() << 0;
    }

    void storedMapMustBeTextToText()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, size);
        if (stored.isValid())
            kq::Settings().setValue(QStringLiteral("colleagues.export.map"), stored);
        QCOMPARE(ColleagueContacts::readMap().size(), size);
    }

    // While the export is off, sync makes no save, find or group call on the store and writes
    // neither settings key.
    void offMeansNoStoreAndNoWrites()
    {
        ColleagueContacts contacts(store);
        QCoro::waitFor(contacts.sync({entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                            QStringList{QStringLiteral("5550001")})},
                                     std::nullopt, loader()));
        QCOMPARE(store->saveCalls() + store->findCalls() + store->ensureGroupCalls(), 0);
        QVERIFY(!kq::Settings().contains(QStringLiteral("colleagues.export.map")));
        QVERIFY(!kq::Settings().contains(QStringLiteral("colleagues.export")));
    }

    // With the store unavailable, turning on leaves the export off, reports AccessText through
    // lastError and writes neither key.
    void turningOnWithoutServiceStaysOff()
    {
        store->setAvailable(false);
        ColleagueContacts contacts(store);
        QCoro::waitFor(contacts.setEnabled(true,
                                           {entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                                  QStringList{QStringLiteral("5550001")})},
                                           std::nullopt, loader()));
        QVERIFY(!contacts.enabled());
        QCOMPARE(contacts.lastError(), std::optional<QString>(AccessText));
        QVERIFY(!kq::Settings().contains(QStringLiteral("colleagues.export")));
        QVERIFY(!kq::Settings().contains(QStringLiteral("colleagues.export.map")));

        // Once the service answers, turning on syncs at once and clears the access text.
        store->setAvailable(true);
        QCoro::waitFor(contacts.setEnabled(true,
                                           {entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                                  QStringList{QStringLiteral("5550001")})},
                                           std::nullopt, loader()));
        QVERIFY(contacts.enabled());
        QVERIFY(!contacts.lastError());
        QCOMPARE(contacts.count(), 1);
        QVERIFY(kq::Settings().boolean(QStringLiteral("colleagues.export"), false));
        QCOMPARE(ColleagueContacts::readMap().size(), 1);
    }

    // The own user (id me) is skipped, and so is any entry whose numbers are missing or empty.
    // Only the others are exported, each with its avatar.
    void syncExportsColleaguesWithDirectNumbersOnly()
    {
        ColleagueContacts contacts(store);
        const QList<DirectoryEntry> users{
            entry(QStringLiteral("me"), QStringLiteral("Myself"),
                  QStringList{QStringLiteral("5550000")}, QStringLiteral("me.png")),
            entry(QStringLiteral("u1"), QStringLiteral("Ada Lovelace"),
                  QStringList{QStringLiteral("5550001")}, QStringLiteral("ada.png")),
            entry(QStringLiteral("u2"), QStringLiteral("Extension Only"), std::nullopt,
                  QStringLiteral("ext.png")),
            entry(QStringLiteral("u3"), QStringLiteral("Empty Numbers"), QStringList{}),
            entry(QStringLiteral("u4"), QStringLiteral("No Picture"),
                  QStringList{QStringLiteral("5550004")}, QString())};
        QCoro::waitFor(contacts.setEnabled(true, users, QStringLiteral("me"), loader()));
        QCOMPARE(exportedNames(),
                 (QStringList{QStringLiteral("Ada Lovelace"), QStringLiteral("No Picture")}));
        // The loader log shows avatars are fetched only for exported colleagues, in directory
        // order. u4's empty URL is still passed and gives nullopt, so u4 gets no photo.
        QCOMPARE(avatarsLoaded, (QStringList{QStringLiteral("ada.png"), QString()}));
        QCOMPARE(contacts.count(), 2);
        const ExportMap map = ColleagueContacts::readMap();
        QCOMPARE(store->stored(map.value(QStringLiteral("u1")))->card.photo,
                 std::optional<QByteArray>("ada.png"));
        QCOMPARE(store->stored(map.value(QStringLiteral("u4")))->card.photo, std::nullopt);

        // A colleague who loses their last direct number leaves the address book.
        QList<DirectoryEntry> later = users;
        later[1].numbers = QStringList{};
        QCoro::waitFor(contacts.sync(later, QStringLiteral("me"), loader()));
        QCOMPARE(exportedNames(), QStringList{QStringLiteral("No Picture")});
        QCOMPARE(contacts.count(), 1);
    }

    // A failed sync reports the store's text through lastError and leaves the stored map and count
    // as they were. The next successful sync clears the error.
    void failedSyncReportsAndNextOneClears()
    {
        ColleagueContacts contacts(store);
        const QList<DirectoryEntry> users{entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                                QStringList{QStringLiteral("5550001")})};
        QCoro::waitFor(contacts.setEnabled(true, users, std::nullopt, loader()));
        const ExportMap before = ColleagueContacts::readMap();
        store->setSaveError(QStringLiteral("Backend is busy"));
        QCoro::waitFor(contacts.sync({}, std::nullopt, loader()));
        QCOMPARE(contacts.lastError(), std::optional<QString>(QStringLiteral("Backend is busy")));
        QCOMPARE(ColleagueContacts::readMap(), before);
        QCOMPARE(contacts.count(), 1);
        store->setSaveError(std::nullopt);
        QCoro::waitFor(contacts.sync(users, std::nullopt, loader()));
        QVERIFY(!contacts.lastError());
    }

    // Requests are merged. While one sync waits in a held save, further sync calls return at once,
    // and the directory of the last call is used by one re-run afterwards.
    void syncAskedDuringSyncRunsAfterIt()
    {
        ColleagueContacts contacts(store);
        QCoro::waitFor(contacts.setEnabled(true, {}, std::nullopt, loader()));
        QSignalSpy idle(&contacts, &ColleagueContacts::idle);
        QSignalSpy syncing(&contacts, &ColleagueContacts::syncingChanged);
        store->holdSaves(true);
        auto first = contacts.sync({entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                          QStringList{QStringLiteral("5550001")})},
                                   std::nullopt, loader());
        // Waits until the first sync is blocked inside save before sending the next requests.
        QTRY_COMPARE(store->heldSaves(), 1);
        // Two more directory changes during the run: one re-run, with the latest directory.
        auto second = contacts.sync({entry(QStringLiteral("u2"), QStringLiteral("Bo"),
                                           QStringList{QStringLiteral("5550002")})},
                                    std::nullopt, loader());
        auto third = contacts.sync({entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                          QStringList{QStringLiteral("5550001")}),
                                    entry(QStringLiteral("u3"), QStringLiteral("Cy"),
                                          QStringList{QStringLiteral("5550003")})},
                                   std::nullopt, loader());
        // Both queued calls finish at once instead of waiting for the running sync.
        QVERIFY(second.isReady());
        QVERIFY(third.isReady());
        store->holdSaves(false);
        waitIdle(contacts, idle, 1);
        QCOMPARE(exportedNames(), (QStringList{QStringLiteral("Ada"), QStringLiteral("Cy")}));
        // The second call's directory (only Bo) is never saved, so there are three saves in all
        // and Bo is not exported.
        QCOMPARE(store->saveCalls(), 3); // turning on, the held run, one re-run
        QCOMPARE(contacts.count(), 2);
        // Two emissions cover both runs together: syncing does not go off between the held run and
        // the re-run.
        QCOMPARE(syncing.size(), 2); // one continuous sync as the settings screen sees it
    }

    // Turning off during a sync makes enabled false at once, and a later sync call is ignored.
    // Once the held run finishes, every exported contact is removed, including one that run had
    // just added. The map is cleared, the flag is stored as false and the group is kept.
    void turningOffDuringSyncRemovesEverything()
    {
        ColleagueContacts contacts(store);
        QCoro::waitFor(contacts.setEnabled(true,
                                           {entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                                  QStringList{QStringLiteral("5550001")})},
                                           std::nullopt, loader()));
        QSignalSpy idle(&contacts, &ColleagueContacts::idle);
        store->holdSaves(true);
        auto running = contacts.sync({entry(QStringLiteral("u1"), QStringLiteral("Ada"),
                                            QStringList{QStringLiteral("5550001")}),
                                      entry(QStringLiteral("u2"), QStringLiteral("Bo"),
                                            QStringList{QStringLiteral("5550002")})},
                                     std::nullopt, loader());
        QTRY_COMPARE(store->heldSaves(), 1);
        // Started while the save is held; its removal becomes visible only after the release.
        auto off = contacts.setEnabled(false, {}, std::nullopt, loader());
        QVERIFY(!contacts.enabled());
        // A directory change after turning off is ignored.
        auto ignored = contacts.sync({entry(QStringLiteral("u3"), QStringLiteral("Cy"),
                                            QStringList{QStringLiteral("5550003")})},
                                     std::nullopt, loader());
        store->holdSaves(false);
        waitIdle(contacts, idle, 1);
        QVERIFY(store->all().isEmpty()); // Bo, added by the running sync, went too
        QVERIFY(ColleagueContacts::readMap().isEmpty());
        QCOMPARE(contacts.count(), 0);
        // The default of true makes this pass only if the flag was actually stored as false.
        QVERIFY(!kq::Settings().boolean(QStringLiteral("colleagues.export"), true));
        QCOMPARE(store->groups().size(), 1);
    }
};

QTEST_GUILESS_MAIN(ColleagueContactsTest)
#include "ColleagueContactsTest.moc"
