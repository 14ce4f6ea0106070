/*
 * Drives DirectoryStore against a signed-in development PBX. Each test gets a fresh scope and an
 * emptied disk copy, builds a store, awaits load() and then checks the store's directory, entity
 * tag, error and look-ups. The PBX records each GET to api/directory, and faults injected there
 * (statuses, delays, answers without a tag) push the store through failed, conditional and
 * overtaken loads. The disk copy is written on another thread, so tests call
 * PrivateFiles::finishWrites before reading DirectoryCache. Data-driven rows cover look-up by
 * number, extension and id, number keys and name search.
 */
#include "session/DirectoryStore.h"
#include "SignedInScope.h"
#include "data/DirectoryCache.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "platform/PrivateFiles.h"
#include "session/DirectoryFilter.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace kq;
using namespace std::chrono_literals;

// Registering AnswerBound as a metatype lets QTest use it as a data column in
// answerPastItsBoundSaysSo_data.
Q_DECLARE_METATYPE(kq::API::AnswerBound)
using devpbx::Fault;
using devpbx::HttpReply;

namespace {

// An explicit empty extension is not a null QString, so it still adds an "extension" key with
// empty text (u-blank). The default {} leaves the key out, as for f-none.
QJsonObject entry(const QString& id, const QString& name, const QString& extension = {},
                  const QStringList& numbers = {})
{
    QJsonObject e{{"id", id}, {"name", name}};
    if (!extension.isNull())
        e.insert(QStringLiteral("extension"), extension);
    if (!numbers.isEmpty())
        e.insert(QStringLiteral("numbers"), QJsonArray::fromStringList(numbers));
    return e;
}

// A directory made for the number rules.
void serveLookupDirectory(devpbx::DevPbx& pbx)
{
    QJsonObject& data = pbx.company().data();
    // The users contain collisions that the look-up rows depend on through list order. Two entries
    // have id u-six. Two share extension 205. The digits of 456-7890 equal another user's
    // extension 4567890. One extension is blank.
    data.insert(QStringLiteral("users"),
                QJsonArray{
                    entry("u-us", "Dashed", "201", {"(555) 123-4567"}),
                    entry("u-by-number", "By number", "202", {"456-7890"}),
                    entry("u-by-extension", "By extension", "4567890"),
                    entry("u-five", "Five", "12345"),
                    entry("u-five-number", "Five as number", "203", {"+49 30 12345"}),
                    entry("u-six", "Six", "204", {"12-34-56"}),
                    entry("u-late", "Later extension", "205"),
                    entry("u-again", "Same extension", "205"),
                    entry("u-blank", "Blank extension", ""),
                    entry("u-six", "Six again", "206"),
                });
    // Group 600 is also the extension of flow f-shared; the "group extension" row still expects
    // Sales for 600.
    data.insert(QStringLiteral("groups"),
                QJsonArray{entry("g-sales", "Sales", "600", {"+4930100600"})});
    data.insert(QStringLiteral("flows"), QJsonArray{entry("f-main", "Main line", "700"),
                                                    entry("f-shared", "Shared flow", "600"),
                                                    entry("f-none", "No extension")});
}

} // namespace

// The directory loaded conditionally from the development dashboard, its copy on disk, and the
// colleague look-up by number or extension.
class DirectoryStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SignedInScope> scope;

    devpbx::DevPbx& pbx() { return scope->pbx(); }
    // Every recorded GET to api/directory, oldest first, so constLast() is the request of the
    // latest load.
    QList<devpbx::HttpRequest> loads() { return pbx().requests("GET", "api/directory"); }

private slots:
    void init()
    {
        // Each test gets its own signed-in scope, and the disk copy is cleared so that no test
        // reads the previous test's file.
        scope = std::make_unique<test::SignedInScope>();
        QVERIFY(scope->start());
        DirectoryCache::clear();
    }
    // The stores are locals of each test, so they are gone before the scope they were built on is
    // destroyed here.
    void cleanup() { scope.reset(); }

    void conditionalLoad()
    {
        DirectoryStore store(*scope);
        QSignalSpy changed(&store, &DirectoryStore::directoryChanged);
        // The first load has no tag to send, so its request carries no If-None-Match.
        QVERIFY(test::await(store.load()).done);
        QVERIFY(store.hasDirectory());
        QCOMPARE(store.directory()->users.size(), 30);
        QVERIFY(!loads().constLast().hasHeader("If-None-Match"));
        QVERIFY(store.etag());
        QCOMPARE(changed.size(), 1);
        // The copy on disk follows on the private files' thread.
        PrivateFiles::finishWrites();
        QCOMPARE(DirectoryCache::load().size(), 30 + 4 + 2); // entries with an extension
        // Nothing is collated until a list shows the directory; the first list works the
        // order out and keeps it for the next.
        QVERIFY(!DirectoryFilter::keptListing(*store.directory(), true));
        {
            // The list lives only in this block. After the changed load further down, keptListing
            // is still true for the new directory even though no list exists then.
            DirectoryFilter list;
            list.setStore(&store);
            const Directory& shown = *store.directory();
            // The unfiltered list counts every user, group and flow, including those without an
            // extension, which the disk copy leaves out.
            QCOMPARE(qsizetype(list.count()),
                     shown.users.size() + shown.groups.size() + shown.flows.size());
            QVERIFY(DirectoryFilter::keptListing(*store.directory(), true));
        }

        // A failure keeps the directory and says why.
        pbx().setFault("GET", "api/directory", Fault::status(500, "busy"));
        QVERIFY(test::await(store.load()).done);
        // The server's "busy" text does not appear; the store shows failureText's fixed sentence
        // for a 500.
        QCOMPARE(store.errorText(),
                 QStringLiteral("The server could not answer. Please try again later."));
        QVERIFY(store.hasDirectory());

        // Unchanged: the tag goes back verbatim, 304 keeps everything and clears the error.
        QVERIFY(test::await(store.load()).done);
        // The tag is compared as UTF-8 bytes, so the header must carry the stored tag unchanged.
        QCOMPARE(loads().constLast().header("If-None-Match"), store.etag()->toUtf8());
        QCOMPARE(loads().constLast().status, 304);
        QCOMPARE(store.error(), std::nullopt);
        // Neither the failed load nor the 304 emitted directoryChanged.
        QCOMPARE(changed.size(), 1);

        // Changed: the new directory, tag and copy on disk.
        const std::optional<QString> before = store.etag();
        // Renaming u-ben changes the served directory, so the next conditional load gets a full
        // answer with a new tag.
        pbx().company().update("users", "u-ben", [](QJsonObject& u) { u["name"] = "Benjamin"; });
        QVERIFY(test::await(store.load()).done);
        QCOMPARE(changed.size(), 2);
        QVERIFY(store.etag() != before);
        // Look-up by extension sees the new name as soon as the load finishes.
        QCOMPARE(store.colleagueName("202"), QStringLiteral("Benjamin"));
        // A list has been sorted: from now on the order comes with the load.
        QVERIFY(DirectoryFilter::keptListing(*store.directory(), true));
        PrivateFiles::finishWrites();
        const auto copy = DirectoryCache::load();
        QVERIFY(std::any_of(copy.begin(), copy.end(),
                            [](const DirectoryContact& c) { return c.name == "Benjamin"; }));

        // Forgetting the tag asks for the whole directory again.
        store.dropETag();
        QVERIFY(test::await(store.load()).done);
        QVERIFY(!loads().constLast().hasHeader("If-None-Match"));
        // Nothing changed since the last load, yet the answer is a full 200 because no tag was
        // sent.
        QCOMPARE(loads().constLast().status, 200);
    }

    void answerWithoutTagMakesTheNextLoadUnconditional()
    {
        DirectoryStore store(*scope);
        // The served answer is the same directory JSON, but the test expects no tag from it.
        pbx().setFault("GET", "api/directory",
                       Fault::answer(HttpReply::json(pbx().company().directory())));
        QVERIFY(test::await(store.load()).done);
        QVERIFY(store.hasDirectory());
        // Without a tag in the answer, the store keeps none, so the next request cannot be
        // conditional.
        QCOMPARE(store.etag(), std::nullopt);
        QVERIFY(test::await(store.load()).done);
        QVERIFY(!loads().constLast().hasHeader("If-None-Match"));
    }

    // An answer past its bound is the server's doing, not the network's: the text says which.
    void answerPastItsBoundSaysSo_data()
    {
        QTest::addColumn<API::AnswerBound>("bound");
        QTest::addColumn<QString>("text");
        // The first row allows a minute but only 1024 bytes, which the text shows as "1 KB". The
        // second row allows 32 MiB but only 100 ms, below the 400 ms delay set in the test, so
        // only the time limit is exceeded.
        QTest::newRow("too large")
            << API::AnswerBound{1024, 60s} << "The server's answer was too large (over 1 KB).";
        QTest::newRow("too slow") << API::AnswerBound{32 * 1024 * 1024, 100ms}
                                  << "The server's answer was too slow.";
    }
    void answerPastItsBoundSaysSo()
    {
        QFETCH(API::AnswerBound, bound);
        QFETCH(QString, text);
        pbx().setFault("GET", "api/directory", Fault::delayed(400ms));
        // The bound is set before the store exists. Judging by both rows, the directory load falls
        // under AnswerKind::List, and the default directory is larger than 1024 bytes.
        scope->api()->setBound(API::AnswerKind::List, bound);
        DirectoryStore store(*scope);
        QVERIFY(test::await(store.load()).done);
        QCOMPARE(store.errorText(), text);
        // The store had nothing before, and a failed load leaves it with nothing.
        QVERIFY(!store.hasDirectory());
    }

    void signedOutAnswerResetsTheSession()
    {
        // Removing the stored credential makes the answer a signed-out one. The store reports it
        // once through the scope rather than as its own error.
        scope->signedIn.keychain->remove(API::keychainService, scope->api()->keychainAccount());
        DirectoryStore store(*scope);
        QVERIFY(test::await(store.load()).done);
        QCOMPARE(scope->signedOutReports, 1);
        QCOMPARE(store.error(), std::nullopt);
        QVERIFY(!store.hasDirectory());
    }

    // The previous user's directory arrives after sign-out: it is neither kept nor written to
    // the copy that desktop search reads.
    void lateAnswerAfterResetIsDropped()
    {
        DirectoryStore store(*scope);
        pbx().setFault("GET", "api/directory", Fault::delayed(300ms));
        // test::start does not wait, so loading() is still true while the 300 ms answer is
        // pending.
        auto load = test::start(store.load());
        QVERIFY(store.loading());
        scope->signOut();
        // The reset comes after sign-out and before the old answer lands. The late answer must
        // then leave no directory, no tag and no file.
        store.reset();
        // The wait ends as soon as the load is done; 20 s is only an upper limit.
        QVERIFY(QTest::qWaitFor([&] { return load->done; }, 20000));
        QVERIFY(!store.loading());
        QVERIFY(!store.hasDirectory());
        QCOMPARE(store.etag(), std::nullopt);
        PrivateFiles::finishWrites();
        // init cleared the copy, so the file's absence shows that the late answer wrote nothing.
        QVERIFY(!QFile::exists(DirectoryCache::path()));
    }

    // A slow failing load overtaken by a newer one that succeeds: the newer answer stands, the
    // older failure arriving last shows no error.
    void newestLoadWins()
    {
        DirectoryStore store(*scope);
        Fault slowFailure = Fault::status(500, "slow");
        slowFailure.delay = 400ms;
        // Only the older request meets this fault. The newer one gets a normal answer before the
        // older one's 400 ms delay runs out.
        pbx().setFault("GET", "api/directory", slowFailure);
        auto older = test::start(store.load());
        auto newer = test::start(store.load());
        QVERIFY(QTest::qWaitFor([&] { return older->done && newer->done; }, 20000));
        QVERIFY(store.hasDirectory());
        QCOMPARE(store.error(), std::nullopt);
        QVERIFY(!store.loading());
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("colleague"); // id; empty: none
        QTest::addColumn<QString>("name");      // empty: none

        // An empty id with a name, as in the group and flow rows, means colleague() finds no user
        // while colleagueName() still names the group or flow.
        QTest::newRow("country code 1 against dashes and brackets") << "+1 555 123 4567"
                                                                    << "u-us"
                                                                    << "Dashed";
        QTest::newRow("extension exactly") << "201"
                                           << "u-us"
                                           << "Dashed";
        QTest::newRow("five digits: extension only") << "12345"
                                                     << "u-five"
                                                     << "Five";
        // "0012345" finds nobody, although "+49 30 12345" also ends in 12345. Five digits match
        // only an extension exactly.
        QTest::newRow("five digits never by number") << "0012345"
                                                     << ""
                                                     << "";
        // Six digits are matched by number key: "12-34-56" has the key 123456.
        QTest::newRow("six digits by key") << "123456"
                                           << "u-six"
                                           << "Six";
        QTest::newRow("six digits written apart") << "12 34 56"
                                                  << "u-six"
                                                  << "Six";
        // Extensions compare exactly, so a leading space finds nothing.
        QTest::newRow("space before an extension") << " 201"
                                                   << ""
                                                   << "";
        // 4567890 is both u-by-number's key (from 456-7890) and u-by-extension's extension. The
        // user earlier in the list is found.
        QTest::newRow("earlier user by number beats later by extension") << "4567890"
                                                                         << "u-by-number"
                                                                         << "By number";
        // u-late and u-again share 205; the first in the list wins.
        QTest::newRow("first of two with one extension") << "205"
                                                         << "u-late"
                                                         << "Later extension";
        QTest::newRow("group extension") << "600"
                                         << ""
                                         << "Sales";
        QTest::newRow("flow extension") << "700"
                                        << ""
                                        << "Main line";
        // The group's own number finds nothing; only its extension is looked up.
        QTest::newRow("group number is never looked up") << "+4930100600"
                                                         << ""
                                                         << "";
        // A message or call without a caller must not name the user whose extension is blank.
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "";
        QTest::newRow("unknown") << "999"
                                 << ""
                                 << "";
    }
    void lookup()
    {
        QFETCH(QString, number);
        QFETCH(QString, colleague);
        QFETCH(QString, name);
        serveLookupDirectory(pbx());
        DirectoryStore store(*scope);
        // Before any load, look-up answers nullopt rather than failing.
        QCOMPARE(store.colleagueName(number), std::nullopt); // nothing loaded yet
        QVERIFY(test::await(store.load()).done);

        const auto found = store.colleague(number);
        QCOMPARE(found ? found->id : QString(), colleague);
        QCOMPARE(store.colleagueName(number).value_or(QString()), name);
    }

    // By id among the users alone: the first of two with one id; a group's id names nobody.
    void userById()
    {
        serveLookupDirectory(pbx());
        DirectoryStore store(*scope);
        QVERIFY(!store.user("u-six")); // nothing loaded yet
        QVERIFY(test::await(store.load()).done);
        QVERIFY(store.user("u-six"));
        QCOMPARE(store.user("u-six")->name, "Six");
        QVERIFY(!store.user("g-sales"));
        // Ids are compared case-sensitively.
        QVERIFY(!store.user("U-SIX"));
    }

    void numberKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("last ten") << "+1 (555) 123-4567"
                                  << "5551234567";
        QTest::newRow("fewer") << "12-34"
                               << "1234";
        // Digits from other scripts are kept as written, not converted to ASCII.
        QTest::newRow("other scripts' digits count") << "٣٤٥ 6"
                                                     << "٣٤٥6";
        // Text without digits gives an empty key.
        QTest::newRow("none") << "ext."
                              << "";
    }
    void numberKeys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(DirectoryStore::numberKey(text), key);
    }

    void nameSearch()
    {
        DirectoryStore store(*scope);
        QVERIFY(store.usersMatching("a").isEmpty());
        QVERIFY(test::await(store.load()).done);
        const auto names = [&](const QString& text) {
            QStringList found;
            // usersMatching returns positions in directory()->users, so the ids are read from
            // there.
            for (const qsizetype at : store.usersMatching(text))
                found << store.directory()->users.at(at).id;
            return found;
        };
        // "anna" also finds u-hannah, so a match need not start at the start of the name.
        QCOMPARE(names("anna"), (QStringList{"u-anna", "u-hannah"}));
        // Upper-case text still finds u-anna, so matching ignores case.
        QCOMPARE(names("LINDQ"), QStringList{"u-anna"});
        // Empty text matches all 30 users.
        QCOMPARE(names("").size(), 30);
        QCOMPARE(names("zzz"), QStringList{});
    }
};

QTEST_GUILESS_MAIN(DirectoryStoreTest)
#include "DirectoryStoreTest.moc"
