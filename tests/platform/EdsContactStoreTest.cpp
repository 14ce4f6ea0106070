/*
 * Tests EdsContactStore against the address-book service used through libebook. Every store call
 * goes through offThread, while readRawContact and editRawContact read or change the stored
 * contact directly. These helpers check what the store wrote and make edits the way a user would.
 * The tests cover how a group maps to one address book found by exact name, which fields create
 * and update write, how linked photos are read with bounds, how find tells existing ids from gone
 * ones, and how reading handles contacts without numbers or names. initTestCase requires the
 * service to be available first.
 */
#include "platform/EdsContactStore.h"
#include "fakes/EdsInspect.h"
#include "fakes/OffThread.h"
#include "fakes/TestImages.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

using kq::ContactStore;
using kq::EdsContactStore;
using kq::fakes::editRawContact;
using kq::fakes::offThread;
using kq::fakes::pngBytes;
using kq::fakes::readRawContact;

namespace {

// Used as the group name, organization, number label and category; the tests expect all four to
// come back as this same text.
const QString Product = QStringLiteral("palvox KQ");

// The full name is given alone when family is empty, and otherwise given, a space and family. For
// example ("Cleo", "") gives "Cleo" and ("Anna Maria", "Berger") gives "Anna Maria Berger". Every
// number is labelled with Product.
ContactStore::Card card(const QString& given, const QString& family, const QStringList& numbers,
                        std::optional<QString> email, std::optional<QByteArray> photo)
{
    ContactStore::Card c;
    c.givenName = given;
    c.familyName = family;
    c.fullName = family.isEmpty() ? given : given + u' ' + family;
    c.organization = Product;
    c.numbers = numbers;
    c.numberLabel = Product;
    c.workEmail = std::move(email);
    c.photo = std::move(photo);
    return c;
}

} // namespace

class EdsContactStoreTest : public QObject {
    Q_OBJECT

private:
    // One store and one folder serve every test function, so each test finds its contacts by the
    // ids it got back, never by counting.
    EdsContactStore store;
    QTemporaryDir dir;

    // Copies f into the lambda and hands it the store by reference; it returns whatever f returns.
    template <typename F> auto call(F f)
    {
        return offThread([this, f] { return f(store); });
    }

    ContactStore::SaveResult create(const ContactStore::Card& c,
                                    std::optional<ContactStore::Group> group)
    {
        ContactStore::SaveRequest request;
        request.creates.push_back(c);
        request.group = std::move(group);
        return call([request](ContactStore& s) { return s.save(request); });
    }

    // Scans the full contacts() list for one id. nullopt means the reader left the contact out,
    // which the numberless case relies on.
    std::optional<ContactStore::Contact> listed(const QString& id)
    {
        const auto all = call([](ContactStore& s) { return s.contacts(); });
        for (const auto& contact : all) {
            if (contact.id == id)
                return contact;
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        // Every later test needs the service, so the whole case stops here if it is not available.
        QVERIFY(call([](ContactStore& s) { return s.available(); }));
    }

    void groupIsOneBookFoundByExactName()
    {
        const auto first = call([](ContactStore& s) { return s.ensureGroup(Product); });
        QVERIFY(first);
        QCOMPARE(first->name, Product);
        const auto again = call([](ContactStore& s) { return s.ensureGroup(Product); });
        // A second ensureGroup yields an equal group, so no second book is made. A name differing
        // only in case gets another ref, so the match is case-sensitive.
        QCOMPARE(again, first);
        const auto otherCase =
            call([](ContactStore& s) { return s.ensureGroup(QStringLiteral("PALVOX KQ")); });
        QVERIFY(otherCase);
        QVERIFY(otherCase->ref != first->ref);
    }

    void createWritesEveryFieldIntoTheGroup()
    {
        const auto group = call([](ContactStore& s) { return s.ensureGroup(Product); });
        QVERIFY(group);
        const QByteArray photo = pngBytes(Qt::red);
        // Punctuation, a short extension, ; and , must all be kept verbatim and in order.
        const QStringList numbers{QStringLiteral("+1 (555) 010-2030"), QStringLiteral("201"),
                                  QStringLiteral("+49 30 1234;5,6")};
        const auto saved = create(card(QStringLiteral("Anna Maria"), QStringLiteral("Berger"),
                                       numbers, QStringLiteral("anna@example.com"), photo),
                                  group);
        QVERIFY2(!saved.error, qPrintable(saved.error.value_or(QString())));
        QCOMPARE(saved.createdIds.size(), 1);
        const QString id = saved.createdIds.first();
        // The created id is the book's ref, a slash, and then the contact's id in that book.
        QVERIFY(id.startsWith(group->ref + u'/'));

        const auto raw = readRawContact(id);
        QVERIFY(raw);
        QCOMPARE(raw->given, QStringLiteral("Anna Maria"));
        QCOMPARE(raw->family, QStringLiteral("Berger"));
        QCOMPARE(raw->fullName, QStringLiteral("Anna Maria Berger"));
        QCOMPARE(raw->org, Product);
        QCOMPARE(raw->tels.size(), numbers.size());
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            QCOMPARE(raw->tels[i].first, numbers[i]);
            QCOMPARE(raw->tels[i].second, QStringList{Product});
        }
        QCOMPARE(raw->emails.size(), 1);
        QCOMPARE(raw->emails[0].first, QStringLiteral("anna@example.com"));
        // The email is stored with the WORK type.
        QCOMPARE(raw->emails[0].second, QStringList{QStringLiteral("WORK")});
        // Creating into a group also tags the contact with the group name as its category.
        QCOMPARE(raw->categories, QStringList{Product});
        QCOMPARE(raw->bookName, Product);

        // The book keeps the picture as a file and hands back its link; the reader follows it.
        const auto contact = listed(id);
        QVERIFY(contact);
        QCOMPARE(contact->fullName, QStringLiteral("Anna Maria Berger"));
        QCOMPARE(contact->numbers, numbers);
        // The photo read back through the link must match the written bytes exactly.
        QCOMPARE(contact->photo, std::optional<QByteArray>(photo));
    }

    void updateRewritesFieldsButNotGroupOrPicture()
    {
        const auto group = call([](ContactStore& s) { return s.ensureGroup(Product); });
        const QByteArray photo = pngBytes(Qt::blue);
        const auto saved =
            create(card(QStringLiteral("Ben"), QStringLiteral("Okafor"),
                        {QStringLiteral("5550001")}, QStringLiteral("ben@example.com"), photo),
                   group);
        QVERIFY(!saved.error);
        const QString id = saved.createdIds.first();

        // The user renames the contact, adds a home address for mail and takes it out of the
        // category.
        QVERIFY(editRawContact(id, [](EContact* c) {
            e_contact_set(c, E_CONTACT_FULL_NAME, "Benny");
            e_contact_set(c, E_CONTACT_CATEGORY_LIST, nullptr);
            e_contact_set(c, E_CONTACT_NOTE, "met at the fair");
        }));

        // The update gives no email and no photo, and it names the group. The checks below show
        // the email removed but the picture kept, and the category the user cleared not added
        // back.
        ContactStore::SaveRequest request;
        request.updates.push_back({id, card(QStringLiteral("Ben"), QStringLiteral("Okafor-Smith"),
                                            {QStringLiteral("5550002"), QStringLiteral("5550003")},
                                            std::nullopt, std::nullopt)});
        request.group = group;
        const auto updated = call([request](ContactStore& s) { return s.save(request); });
        QVERIFY2(!updated.error, qPrintable(updated.error.value_or(QString())));
        QVERIFY(updated.createdIds.isEmpty());

        const auto raw = readRawContact(id);
        QVERIFY(raw);
        QCOMPARE(raw->family, QStringLiteral("Okafor-Smith"));
        // The full name comes from the card and overwrites the user's "Benny".
        QCOMPARE(raw->fullName, QStringLiteral("Ben Okafor-Smith"));
        QCOMPARE(raw->tels.size(), 2);
        QCOMPARE(raw->tels[0].first, QStringLiteral("5550002"));
        QCOMPARE(raw->tels[1].first, QStringLiteral("5550003"));
        QVERIFY(raw->emails.isEmpty());
        QVERIFY(raw->categories.isEmpty());
        QCOMPARE(raw->photo, photo);
        QCOMPARE(listed(id)->photo, std::optional<QByteArray>(photo));
    }

    // What the helper reads of a contact's photo, bounded as the app's decoder is and only from
    // a regular file: a FIFO named by the contact would be waited for without end.
    void photosReadWithinBounds()
    {
        const auto saved =
            create(card(QStringLiteral("Ada"), QString(), {QStringLiteral("5550011")}, std::nullopt,
                        QByteArray(9 * 1024 * 1024, 'x')),
                   std::nullopt);
        QVERIFY(!saved.error);
        const QString tooLarge = saved.createdIds.first();
        QCOMPARE(listed(tooLarge)->photo, std::nullopt);

        const QByteArray photo = pngBytes(Qt::green);
        const QString small = dir.filePath(QStringLiteral("photo.png"));
        const QString fifo = dir.filePath(QStringLiteral("photo.fifo"));
        {
            QFile file(small);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(photo);
        }
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Each path gets its own contact whose photo is replaced by a file link to that path; only
        // the regular file gives back bytes.
        for (const QString& path : {small, fifo}) {
            const auto other = create(card(QStringLiteral("Bo"), QFileInfo(path).fileName(),
                                           {QStringLiteral("5550012")}, std::nullopt, std::nullopt),
                                      std::nullopt);
            QVERIFY(!other.error);
            const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
            QVERIFY(editRawContact(other.createdIds.first(), [&](EContact* c) {
                EContactPhoto* linked = e_contact_photo_new();
                linked->type = E_CONTACT_PHOTO_TYPE_URI;
                e_contact_photo_set_uri(linked, uri.constData());
                e_contact_set(c, E_CONTACT_PHOTO, linked);
                e_contact_photo_free(linked);
            }));
            QCOMPARE(listed(other.createdIds.first())->photo,
                     path == small ? std::optional<QByteArray>(photo) : std::nullopt);
        }
    }

    void findTellsExistingFromGone_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("expected");
        // An unknown book, an id with no slash and an empty id all report Gone rather than an
        // error. The value is compared as int because the data column holds ints.
        QTest::newRow("no such book")
            << QStringLiteral("no-such-book/pas-id-1") << int(ContactStore::Lookup::Gone);
        QTest::newRow("not an id") << QStringLiteral("garbage") << int(ContactStore::Lookup::Gone);
        QTest::newRow("empty") << QString() << int(ContactStore::Lookup::Gone);
    }

    void findTellsExistingFromGone()
    {
        QFETCH(QString, id);
        QFETCH(int, expected);
        QCOMPARE(int(call([id](ContactStore& s) { return s.find(id); })), expected);
    }

    void deletedContactIsGone()
    {
        const auto saved = create(card(QStringLiteral("Cleo"), QString(),
                                       {QStringLiteral("5550009")}, std::nullopt, std::nullopt),
                                  std::nullopt);
        QVERIFY(!saved.error);
        const QString id = saved.createdIds.first();
        // A freshly created id is found.
        QCOMPARE(call([id](ContactStore& s) { return s.find(id); }), ContactStore::Lookup::Exists);
        // Without a group the contact lands in the default book, outside any category.
        QVERIFY(readRawContact(id)->categories.isEmpty());

        ContactStore::SaveRequest request;
        request.deletes << id;
        // A request holding only deletes removes the contact.
        QVERIFY(!call([request](ContactStore& s) { return s.save(request); }).error);
        QCOMPARE(call([id](ContactStore& s) { return s.find(id); }), ContactStore::Lookup::Gone);
        QVERIFY(!listed(id));

        // Saving changes to a contact that is gone fails with the book's own words.
        ContactStore::SaveRequest stale;
        stale.updates.push_back(
            {id, card(QStringLiteral("Cleo"), QString(), {}, std::nullopt, std::nullopt)});
        const auto failed = call([stale](ContactStore& s) { return s.save(stale); });
        QVERIFY(failed.error);
        QVERIFY(!failed.error->isEmpty());
    }

    void readingSkipsNumberlessAndComposesMissingNames()
    {
        // Clears fullName so the store must compose the name itself or leave it empty.
        auto bare = [](const QString& given, const QString& family, const QStringList& numbers) {
            ContactStore::Card c = card(given, family, numbers, std::nullopt, std::nullopt);
            c.fullName.clear();
            return c;
        };
        ContactStore::SaveRequest request;
        // Three creates in one request return three ids in request order; the third contact has no
        // numbers.
        request.creates = {
            bare(QStringLiteral("Dora"), QStringLiteral("Lind"), {QStringLiteral("5550100")}),
            bare(QString(), QString(), {QStringLiteral("5550101")}),
            bare(QStringLiteral("Nobody"), QStringLiteral("Dials"), {})};
        const auto saved = call([request](ContactStore& s) { return s.save(request); });
        QVERIFY(!saved.error);
        QCOMPARE(saved.createdIds.size(), 3);
        // Removes the stored full name as well, so reading cannot fall back on it.
        QVERIFY(editRawContact(saved.createdIds[0], [](EContact* c) {
            e_contact_set(c, E_CONTACT_FULL_NAME, nullptr);
        }));
        QVERIFY(editRawContact(saved.createdIds[1], [](EContact* c) {
            e_contact_set(c, E_CONTACT_FULL_NAME, nullptr);
        }));

        // A missing full name is composed as given, a space and family. With neither part it stays
        // empty, and a contact with no numbers is not listed at all.
        QCOMPARE(listed(saved.createdIds[0])->fullName, QStringLiteral("Dora Lind"));
        QCOMPARE(listed(saved.createdIds[1])->fullName, QString());
        QCOMPARE(listed(saved.createdIds[1])->photo, std::nullopt);
        QVERIFY(!listed(saved.createdIds[2]));
    }
};

QTEST_GUILESS_MAIN(EdsContactStoreTest)
#include "EdsContactStoreTest.moc"
