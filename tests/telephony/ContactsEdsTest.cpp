/*
 * Integration test of the colleague export and the caller-name lookup against a real address-book
 * service, through EdsContactStore, with settings kept in a temporary directory. It turns the
 * export on for three users with generated PNG avatars and reads each written contact back raw. It
 * then syncs a renamed user and a departed one, loads PhoneContacts from the same store to look
 * numbers up, and finally turns the export off and checks that everything exported is gone. All
 * steps share one store and one settings file, so their order matters.
 */
#include "data/Settings.h"
#include "fakes/EdsInspect.h"
#include "fakes/OffThread.h"
#include "fakes/TestImages.h"
#include "platform/EdsContactStore.h"
#include "platform/PictureDecoder.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"

#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using kq::ColleagueContacts;
using kq::DirectoryEntry;
using kq::PhoneContacts;
using kq::fakes::pngBytes;
using kq::fakes::RawContact;
using kq::fakes::readRawContact;

namespace {

const QString Product = QStringLiteral("palvox KQ");

// Each user gets an e-mail derived from the id and the avatar URL /avatars/<id>, which the
// pictures table maps to a PNG of one colour.
DirectoryEntry user(const QString& id, const QString& name, const QStringList& numbers)
{
    DirectoryEntry e;
    e.id = id;
    e.name = name;
    e.email = id + QStringLiteral("@example.com");
    e.numbers = numbers;
    e.avatar = kq::AvatarRef{QStringLiteral("/avatars/") + id, QStringLiteral("1")};
    return e;
}

} // namespace

// The export and the caller-name lookup against a real address-book service.
class ContactsEdsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    // One store used by both the export and the PhoneContacts lookup.
    std::shared_ptr<kq::EdsContactStore> store = std::make_shared<kq::EdsContactStore>();
    QHash<QString, QByteArray> pictures{{QStringLiteral("/avatars/u1"), pngBytes(Qt::red)},
                                        {QStringLiteral("/avatars/u2"), pngBytes(Qt::green)},
                                        {QStringLiteral("/avatars/u3"), pngBytes(Qt::blue)}};

    // Returns the PNG for a known URL. For an unknown URL, QHash::value gives an empty QByteArray,
    // which still arrives as a value rather than nullopt.
    ColleagueContacts::AvatarLoader loader()
    {
        return [this](kq::AvatarRef ref) -> QCoro::Task<std::optional<QByteArray>> {
            co_return pictures.value(ref.url);
        };
    }

private slots:
    // Set once for the whole test case, so the map from the single test function stays in one
    // file.
    void initTestCase() { kq::Settings::setFilePath(dir.filePath(QStringLiteral("kq.ini"))); }

    void exportSyncLookupAndRemove()
    {
        ColleagueContacts colleagues(store);
        QList<DirectoryEntry> users{user(QStringLiteral("u1"), QStringLiteral("Anna Maria Berger"),
                                         {QStringLiteral("+49 30 1234567")}),
                                    user(QStringLiteral("u2"), QStringLiteral("Ben Okafor"),
                                         {QStringLiteral("555-0199"), QStringLiteral("555 0198")}),
                                    user(QStringLiteral("u3"), QStringLiteral("Cleo Park"),
                                         {QStringLiteral("+1 (555) 010-2030")})};
        QCoro::waitFor(colleagues.setEnabled(true, users, std::nullopt, loader()));
        QVERIFY2(!colleagues.lastError(), qPrintable(colleagues.lastErrorText()));
        QVERIFY(colleagues.enabled());
        QCOMPARE(colleagues.count(), 3);

        const ColleagueContacts::ExportMap first = ColleagueContacts::readMap();
        QCOMPARE(first.size(), 3);
        for (const DirectoryEntry& u : users) {
            // Each exported contact is read back raw to check its book, category, organization,
            // full name, each number in order labelled Product, its one e-mail and its photo
            // bytes.
            const auto raw = readRawContact(first.value(u.id));
            QVERIFY2(raw, qPrintable(u.id));
            QCOMPARE(raw->bookName, Product);
            QCOMPARE(raw->categories, QStringList{Product});
            QCOMPARE(raw->org, Product);
            QCOMPARE(raw->fullName, u.name);
            QCOMPARE(raw->tels.size(), u.numbers->size());
            for (qsizetype i = 0; i < raw->tels.size(); ++i) {
                QCOMPARE(raw->tels[i].first, u.numbers->at(i));
                QCOMPARE(raw->tels[i].second, QStringList{Product});
            }
            QCOMPARE(raw->emails.size(), 1);
            QCOMPARE(raw->emails[0].first, *u.email);
            QCOMPARE(raw->photo, pictures.value(u.avatar->url));
        }
        // Snapshot of Cleo's contact, to check later that a colleague who did not change comes
        // through the next sync identical.
        const auto cleoBefore = readRawContact(first.value(QStringLiteral("u3")));

        // One changes, one leaves the directory.
        users[0].name = QStringLiteral("Anna Berger");
        users[0].numbers = QStringList{QStringLiteral("+49 30 7654321")};
        users.removeAt(1);
        // u1 keeps its contact id while its name and number change, and u2's contact is deleted.
        QCoro::waitFor(colleagues.sync(users, std::nullopt, loader()));
        QVERIFY(!colleagues.lastError());
        QCOMPARE(colleagues.count(), 2);
        const ColleagueContacts::ExportMap second = ColleagueContacts::readMap();
        QCOMPARE(second.value(QStringLiteral("u1")), first.value(QStringLiteral("u1")));
        QCOMPARE(second.value(QStringLiteral("u3")), first.value(QStringLiteral("u3")));
        QVERIFY(!second.contains(QStringLiteral("u2")));
        const auto anna = readRawContact(second.value(QStringLiteral("u1")));
        QCOMPARE(anna->given, QStringLiteral("Anna"));
        QCOMPARE(anna->family, QStringLiteral("Berger"));
        QCOMPARE(anna->tels.size(), 1);
        QCOMPARE(anna->tels[0].first, QStringLiteral("+49 30 7654321"));
        QVERIFY(!readRawContact(first.value(QStringLiteral("u2"))));
        QCOMPARE(readRawContact(second.value(QStringLiteral("u3"))), cleoBefore);

        // Caller names come from the same books.
        PhoneContacts phone(store);
        QCoro::waitFor(phone.load());
        QVERIFY(phone.authorized());
        QCOMPARE(phone.people().size(), 2);
        // Lookup by the last ten digits: +1 (555) 010-2030 has the digits 15550102030, whose last
        // ten are 5550102030, and the formatted number finds the same person.
        const auto byLastTen = phone.person(QStringLiteral("5550102030"));
        QVERIFY(byLastTen);
        QCOMPARE(byLastTen->name, QStringLiteral("Cleo Park"));
        QCOMPARE(phone.person(QStringLiteral("+1 (555) 010-2030")), byLastTen);
        // The photo reaches the app as the tile made of it, away from the GUI thread.
        QCOMPARE(byLastTen->thumbnail, std::optional<QByteArray>(kq::PictureDecoder::tile(
                                           pictures.value(QStringLiteral("/avatars/u3")))));
        QVERIFY(!phone.person(QStringLiteral("555-TAXI")));
        // A number with letters, and a five-digit tail of an exported number, both find nobody.
        QVERIFY(!phone.person(QStringLiteral("54321"))); // the tail of Anna's number, but too short

        // Turning off removes everything that was exported.
        QCoro::waitFor(colleagues.setEnabled(false, users, std::nullopt, loader()));
        QVERIFY(!colleagues.lastError());
        QCOMPARE(colleagues.count(), 0);
        QVERIFY(ColleagueContacts::readMap().isEmpty());
        for (const QString& id : second)
            QVERIFY(!readRawContact(id));
        QCoro::waitFor(phone.load());
        QVERIFY(phone.people().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ContactsEdsTest)
#include "ContactsEdsTest.moc"
