/*
 * Tests PhoneContacts, which reads the address book through a ContactStore, here the in-memory
 * MemoryContactStore. It offers the people sorted, a lookup of a person by phone number, a list
 * model for views, and an on/off setting kept in Settings. Before every test, init() removes the
 * stored setting and builds a new store and PhoneContacts, so neither the setting nor contacts
 * carry over between tests. Reading is a coroutine, and load() blocks on it with QCoro::waitFor,
 * so each check after it sees the finished read. Numbers are matched through numberKey(), whose
 * rules the first data-driven test pins down.
 */
#include "telephony/PhoneContacts.h"
#include "data/Settings.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/TestImages.h"
#include "platform/PictureDecoder.h"
#include "telephony/ColleagueContacts.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using kq::PhoneContacts;
using kq::fakes::MemoryContactStore;

class PhoneContactsTest : public QObject {
    Q_OBJECT

private:
    // Shared with contacts: tests add contacts and switch availability here, then reload.
    std::shared_ptr<MemoryContactStore> store;
    std::unique_ptr<PhoneContacts> contacts;

    void load() { QCoro::waitFor(contacts->load()); }

    // Names in the order people() holds them, for comparing the sort.
    QStringList names() const
    {
        QStringList result;
        for (const auto& person : contacts->people())
            result << person.name;
        return result;
    }

private slots:
    // A fixed default locale for the whole run, so the order of accented names expected below does
    // not depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        // Forgets any stored enabled setting, so each test starts from the default, which is on.
        kq::Settings().remove(QString::fromLatin1(PhoneContacts::EnabledKey));
        store = std::make_shared<MemoryContactStore>();
        contacts = std::make_unique<PhoneContacts>(store);
    }

    void numberKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // The key keeps only digits, in the script they were written in, and at most the last ten.
        // For example, "+1 (555) 010-2030" has eleven digits, 15550102030, and keeps 5550102030.
        QTest::newRow("formatted, eleven digits")
            << QStringLiteral("+1 (555) 010-2030") << QStringLiteral("5550102030");
        QTest::newRow("plain") << QStringLiteral("5550102030") << QStringLiteral("5550102030");
        // Letters are not turned into digits: 555-TAXI gives just 555.
        QTest::newRow("letters dropped") << QStringLiteral("555-TAXI") << QStringLiteral("555");
        QTest::newRow("slashes and dots")
            << QStringLiteral("030/12.34") << QStringLiteral("0301234");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no digits") << QStringLiteral("+() -") << QString();
        // Digits of other scripts count and stay as written.
        QTest::newRow("arabic-indic, eleven")
            << QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0660\u0661")
            << QStringLiteral("\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0660\u0661");
        QTest::newRow("fullwidth") << QStringLiteral("\uFF15\uFF15\uFF15-\uFF10\uFF11")
                                   << QStringLiteral("\uFF15\uFF15\uFF15\uFF10\uFF11");
        // A digit outside the basic plane takes two QString code units and is kept whole.
        QTest::newRow("outside the basic plane")
            << QStringLiteral("\U0001D7D9\U0001D7DA-3") << QStringLiteral("\U0001D7D9\U0001D7DA3");
    }

    void numberKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(PhoneContacts::numberKey(text), key);
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("number");
        // Contacts are matched by number key; the empty name column means no one should be found.
        QTest::addColumn<QString>("name"); // empty: no match
        QTest::newRow("country prefix and punctuation")
            << QStringLiteral("+1 (555) 010-2030") << QStringLiteral("Ada");
        QTest::newRow("plain ten digits") << QStringLiteral("5550102030") << QStringLiteral("Ada");
        // Six digits is the shortest key that matches. Short's own number 12345 has five and is
        // never found, and neither is the extension 201.
        QTest::newRow("six digits match") << QStringLiteral("12 34 56") << QStringLiteral("Six");
        QTest::newRow("five digits never match") << QStringLiteral("12345") << QString();
        QTest::newRow("extension never matches") << QStringLiteral("201") << QString();
        QTest::newRow("letters give a short key") << QStringLiteral("555-TAXI") << QString();
        // "0049 30 9876543" has thirteen digits and keys to 9309876543, the same key as Ada's
        // second number +49 30 9876543, which has eleven.
        QTest::newRow("second number of a person")
            << QStringLiteral("0049 30 9876543") << QStringLiteral("Ada");
        // Zed and Bea share the key 5557778888; Bea, the first by name, is returned.
        QTest::newRow("shared number: first by name")
            << QStringLiteral("555 777 8888") << QStringLiteral("Bea");
        QTest::newRow("unknown") << QStringLiteral("5559990000") << QString();
        // What anyone typed into an address book is shown as it reads, and bounded.
        QTest::newRow("reversing override dropped")
            << QStringLiteral("5554443333") << QStringLiteral("Eve");
        // A 100000-character name comes back as 1024 characters.
        QTest::newRow("long name cut") << QStringLiteral("5554442222") << QString(1024, u'L');
    }

    void lookup()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        store->addContact(QStringLiteral("Ada"),
                          {QStringLiteral("(555) 010-2030"), QStringLiteral("+49 30 9876543")});
        store->addContact(QStringLiteral("Zed"), {QStringLiteral("5557778888")});
        store->addContact(QStringLiteral("Bea"), {QStringLiteral("+1 555-777-8888")});
        store->addContact(QStringLiteral("Six"), {QStringLiteral("123456")});
        store->addContact(QStringLiteral("Short"),
                          {QStringLiteral("12345"), QStringLiteral("201")});
        store->addContact(QStringLiteral("Taxi"), {QStringLiteral("555-TAXI")});
        store->addContact(QStringLiteral("\u202EEve\u202C"), {QStringLiteral("5554443333")});
        store->addContact(QString(100000, u'L'), {QStringLiteral("5554442222")});
        load();
        const auto person = contacts->person(number);
        QCOMPARE(person ? person->name : QString(), name);
    }

    // People without a number are left out, and an unnamed one is listed under its first number.
    // The sort ignores case and accents and compares numbers within names as numbers: anna comes
    // before Eli, émile between Eli and Fred, and Fred 9 before Fred 10.
    void peopleAreSortedNamedAndNumbered()
    {
        // A camera's photo, and bytes that are no picture.
        QImage camera(1024, 512, QImage::Format_RGB32);
        camera.fill(Qt::darkBlue);
        QByteArray photo;
        QBuffer buffer(&photo);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(camera.save(&buffer, "JPEG"));
        // Only a PNG signature with no image after it: a photo that cannot be decoded.
        store->addContact(QStringLiteral("Zoë Quinn"), {QStringLiteral("5550000001")},
                          QByteArray("\x89PNG"));
        store->addContact(QString(),
                          {QStringLiteral("+1 555 000 0002"), QStringLiteral("5550000003")});
        store->addContact(QStringLiteral("émile Roux"), {QStringLiteral("5550000004")}, photo);
        store->addContact(QStringLiteral("Eli Stone"), {QStringLiteral("5550000005")});
        store->addContact(QStringLiteral("No Number"), {});
        store->addContact(QStringLiteral("anna Berg"), {QStringLiteral("5550000006")});
        store->addContact(QStringLiteral("Fred 10"), {QStringLiteral("5550000007")});
        store->addContact(QStringLiteral("Fred 9"), {QStringLiteral("5550000008")});
        load();
        // A successful read also marks the book authorized.
        QVERIFY(contacts->authorized());
        QCOMPARE(names(), (QStringList{QStringLiteral("+1 555 000 0002"),
                                       QStringLiteral("anna Berg"), QStringLiteral("Eli Stone"),
                                       QStringLiteral("émile Roux"), QStringLiteral("Fred 9"),
                                       QStringLiteral("Fred 10"), QStringLiteral("Zoë Quinn")}));
        const auto unnamed = contacts->people().first();
        QCOMPARE(unnamed.numbers,
                 (QStringList{QStringLiteral("+1 555 000 0002"), QStringLiteral("5550000003")}));
        QVERIFY(!unnamed.thumbnail);
        // Photos reach the views as small tiles made away from the GUI thread, never as the
        // address book's bytes; one that is no picture gives none.
        const std::optional<QByteArray> tile =
            contacts->person(QStringLiteral("5550000004"))->thumbnail;
        QVERIFY(tile);
        QCOMPARE(kq::PictureDecoder::formatOf(*tile), QByteArray("png"));
        // The 1024×512 JPEG becomes a 512×256 PNG tile, halved here and keeping its shape.
        QCOMPARE(QImage::fromData(*tile).size(), QSize(512, 256));
        QVERIFY(!contacts->person(QStringLiteral("5550000001"))->thumbnail);
    }

    // The list views show follows every reload, row by row in the people's order.
    void peopleModelFollowsTheList()
    {
        QAbstractItemModel* model = contacts->peopleModel();
        // The model tester checks every change of the model against Qt's model rules while the
        // test reloads.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto column = [&](int role) {
            QVariantList values;
            for (int row = 0; row < model->rowCount(); ++row)
                values << model->data(model->index(row, 0), role);
            return values;
        };
        // Roles are found by their exposed names, the way views ask for them.
        const QHash<int, QByteArray> roles = model->roleNames();
        const int name = roles.key("name");
        const int numbers = roles.key("numbers");
        const int hasThumbnail = roles.key("hasThumbnail");
        QCOMPARE(model->rowCount(), 0);

        store->addContact(QStringLiteral("Zoë Quinn"), {QStringLiteral("5550000001")},
                          kq::fakes::pngBytes(Qt::red));
        store->addContact(QStringLiteral("Ada"),
                          {QStringLiteral("5550000002"), QStringLiteral("201")});
        load();
        QCOMPARE(column(name), (QVariantList{QStringLiteral("Ada"), QStringLiteral("Zoë Quinn")}));
        QCOMPARE(column(numbers).first().toStringList(),
                 (QStringList{QStringLiteral("5550000002"), QStringLiteral("201")}));
        // Rows are sorted by name, and only Zoë has a photo, so hasThumbnail is false for Ada and
        // true for her.
        QCOMPARE(column(hasThumbnail), (QVariantList{false, true}));

        store->setAvailable(false); // the address book goes away: no rows
        load();
        QCOMPARE(model->rowCount(), 0);
        // Asking for a row that is gone gives an invalid value.
        QVERIFY(!model->data(model->index(0, 0), name).isValid());
    }

    void unavailableServiceEmptiesEverything()
    {
        store->addContact(QStringLiteral("Ada"), {QStringLiteral("5550102030")});
        load();
        QVERIFY(contacts->person(QStringLiteral("5550102030")));

        // Losing the service clears the people and the lookup together, with exactly one
        // authorizedChanged and one peopleChanged.
        QSignalSpy authorized(contacts.get(), &PhoneContacts::authorizedChanged);
        QSignalSpy people(contacts.get(), &PhoneContacts::peopleChanged);
        store->setAvailable(false);
        load();
        QVERIFY(!contacts->authorized());
        QVERIFY(contacts->people().isEmpty());
        QVERIFY(!contacts->person(QStringLiteral("5550102030")));
        QCOMPARE(authorized.size(), 1);
        QCOMPARE(people.size(), 1);

        // Asking again re-checks the service and reads the people once it answers.
        store->setAvailable(true);
        QCoro::waitFor(contacts->requestAccess());
        QVERIFY(contacts->authorized());
        QCOMPARE(contacts->person(QStringLiteral("5550102030"))->name, QStringLiteral("Ada"));
    }

    // The colleagues this app exported into the address book are not read back as people (the
    // directory lists and names them); the count of contacts with a number still holds them.
    void exportedColleaguesAreNoPeople()
    {
        store->addContact(QStringLiteral("Ada"), {QStringLiteral("5550102030")});
        const QString ben =
            store->addContact(QStringLiteral("Ben Okafor"), {QStringLiteral("5550102040")});
        const QString chloe =
            store->addContact(QStringLiteral("Chloé Dubois"), {QStringLiteral("5550102050")});
        // The export's map, from directory user ids to the contact ids the store gave back, marks
        // which contacts are colleagues.
        kq::Settings().setValue(
            QString::fromLatin1(kq::ColleagueContacts::MapKey),
            QVariantMap{{QStringLiteral("u-ben"), ben}, {QStringLiteral("u-chloe"), chloe}});
        // Removes the map on leaving the test, also when a failing check returns early.
        const auto forget = qScopeGuard(
            [] { kq::Settings().remove(QString::fromLatin1(kq::ColleagueContacts::MapKey)); });
        load();
        QCOMPARE(names(), QStringList{QStringLiteral("Ada")});
        QVERIFY(!contacts->person(QStringLiteral("5550102040")));
        // Three contacts have a number, the two colleagues included.
        QCOMPARE(contacts->numberedContacts(), 3);
    }

    void unchangedReloadIsSilent()
    {
        store->addContact(QStringLiteral("Ada"), {QStringLiteral("5550102030")});
        load();
        // Spied after the first read: a reload that finds the same people emits neither signal,
        // and a new contact emits one peopleChanged.
        QSignalSpy people(contacts.get(), &PhoneContacts::peopleChanged);
        QSignalSpy authorized(contacts.get(), &PhoneContacts::authorizedChanged);
        load();
        QCOMPARE(people.size(), 0);
        QCOMPARE(authorized.size(), 0);
        store->addContact(QStringLiteral("Bo"), {QStringLiteral("5550102031")});
        load();
        QCOMPARE(people.size(), 1);
    }

    // The user's address-book setting: what each way of reaching a state leaves behind, and
    // what a later start of the app reads from the stored setting.
    void addressBookSetting_data()
    {
        // Steps run in order. load reads and waits; on and off switch the setting; returned
        // reports the service back; reading starts a read without waiting for it.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("people");
        const QStringList ada{QStringLiteral("Ada")};
        QTest::newRow("on unless turned off") << QStringLiteral("load") << true << ada;
        QTest::newRow("turned off drops the people")
            << QStringLiteral("load off") << false << QStringList();
        QTest::newRow("turned on again reads them") << QStringLiteral("load off on") << true << ada;
        QTest::newRow("off: a reload reads nothing")
            << QStringLiteral("off load") << false << QStringList();
        QTest::newRow("off: the service's return reads nothing")
            << QStringLiteral("off returned") << false << QStringList();
        // A read already under way when the switch goes off must not bring the people back.
        QTest::newRow("off while a read runs")
            << QStringLiteral("reading off") << false << QStringList();
        // The read started while off finishes after the switch is back on, and Ada is shown.
        QTest::newRow("on while an off read finishes")
            << QStringLiteral("off reading on") << true << ada;
    }

    void addressBookSetting()
    {
        QFETCH(QString, steps);
        QFETCH(bool, enabled);
        QFETCH(QStringList, people);
        store->addContact(QStringLiteral("Ada"), {QStringLiteral("5550102030")});
        std::optional<QCoro::Task<>> running;
        for (const QString& step : steps.split(u' ')) {
            if (step == u"load")
                load();
            else if (step == u"on" || step == u"off")
                QCoro::waitFor(contacts->setEnabled(step == u"on"));
            else if (step == u"returned")
                QCoro::waitFor(contacts->serviceReturned());
            else if (step == u"reading")
                running.emplace(contacts->load()); // its result arrives after the next step
        }
        // A read left running is awaited only after all steps, so it finishes after the switch has
        // changed.
        if (running)
            QCoro::waitFor(std::move(*running));
        QCOMPARE(contacts->enabled(), enabled);
        QCOMPARE(names(), people);
        // In these rows the book counts as authorized exactly when Ada was read.
        QCOMPARE(contacts->authorized(), !people.isEmpty());
        QCOMPARE(bool(contacts->person(QStringLiteral("5550102030"))), !people.isEmpty());
        QVERIFY(!contacts->reading());

        // The next start of the app follows the stored setting.
        PhoneContacts next(store);
        // A second PhoneContacts on the same store starts from the setting the steps stored, and
        // its read makes it authorized only if that setting is on.
        QCOMPARE(next.enabled(), enabled);
        QCoro::waitFor(next.load());
        QCOMPARE(next.authorized(), enabled);
    }

    // Off, the colleague export's writes are refused with a sentence and reach no book.
    void switchedOffStoreRefusesWrites()
    {
        QCoro::waitFor(contacts->setEnabled(false));
        // store() hands out the store that others write through; with the setting off, it reports
        // itself unavailable.
        kq::ContactStore& shared = *contacts->store();
        QVERIFY(!shared.available());
        QCOMPARE(shared.ensureGroup(QStringLiteral("palvox KQ")), std::nullopt);
        kq::ContactStore::SaveRequest request;
        request.creates.push_back(kq::ContactStore::Card{});
        QCOMPARE(shared.save(request).error,
                 std::optional(QStringLiteral("Allow access to contacts in Settings first.")));
        // The fake store underneath counts no save or group calls and holds no contact.
        QCOMPARE(store->saveCalls(), 0);
        QCOMPARE(store->ensureGroupCalls(), 0);
        QVERIFY(store->all().isEmpty());
    }

    void readingIsShownWhileTheBookIsRead()
    {
        QSignalSpy reading(contacts.get(), &PhoneContacts::readingChanged);
        // Switching on starts a read: readingChanged fires twice, and reading() is false once the
        // read is done.
        QCoro::waitFor(contacts->setEnabled(true));
        QCOMPARE(reading.size(), 2);
        QVERIFY(!contacts->reading());
    }

    void privacySettingsGoThroughTheSignal()
    {
        contacts->openPrivacySettings(); // nobody listening yet: nothing happens
        QSignalSpy opened(contacts.get(), &PhoneContacts::privacySettingsRequested);
        contacts->openPrivacySettings();
        // The request is only a signal: the spy connected after the first call counts just the
        // second one.
        QCOMPARE(opened.count(), 1);
    }
};

QTEST_GUILESS_MAIN(PhoneContactsTest)
#include "PhoneContactsTest.moc"
