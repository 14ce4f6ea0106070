#include "AppWiring.h"
#include "ColleagueExport.h"
#include "PhoneRig.h"
#include "data/CallContactIntent.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/FakeCall.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/MemoryKeychain.h"
#include "live/Live.h"
#include "session/DirectoryStore.h"
#include "session/ServerChoice.h"
#include "session/Session.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {

// The app-wide objects as main() builds them, on the development dashboard, the fake SIP core
// and an address book in memory, joined by AppWiring.
struct App {
    std::shared_ptr<MemoryKeychain> keychain = MemoryKeychain::install();
    devpbx::DevPbx pbx;
    std::unique_ptr<fakes::PhoneRig> rig;
    std::shared_ptr<fakes::MemoryContactStore> store =
        std::make_shared<fakes::MemoryContactStore>();
    std::unique_ptr<PhoneContacts> phoneContacts;
    std::unique_ptr<ColleagueContacts> colleagues;
    std::unique_ptr<ui::ColleagueExport> colleagueExport;
    CallContactIntent intent;
    std::unique_ptr<Session> session;
    std::unique_ptr<AppWiring> wiring;

    bool start()
    {
        if (!pbx.start(QStringLiteral("/dash")))
            return false;
        Settings().setValue(ServerChoice::serverKey, pbx.serverUrl().toString());
        // A TCP edge, so the set-up goes all the way (the fake core connects nowhere).
        QJsonObject sip = pbx.company().data().value(QStringLiteral("sip")).toObject();
        sip.insert(
            QStringLiteral("edge"),
            QJsonArray{QJsonObject{{"host", "127.0.0.1"}, {"port", 5070}, {"transport", "tcp"}}});
        sip.insert(QStringLiteral("password"), QStringLiteral("sip-secret"));
        pbx.company().data().insert(QStringLiteral("sip"), sip);
        rig = std::make_unique<fakes::PhoneRig>();
        phoneContacts = std::make_unique<PhoneContacts>(store);
        colleagues = std::make_unique<ColleagueContacts>(store);
        colleagueExport = std::make_unique<ui::ColleagueExport>(*colleagues);
        session = std::make_unique<Session>(*rig->phone, [](const QUrl&) {});
        wiring = std::make_unique<AppWiring>(AppWiring::Objects{
            *rig->phone, *session, *phoneContacts, *colleagues, *colleagueExport, intent});
        keychain->set(API::keychainService, session->api()->keychainAccount(),
                      pbx.oauth().grantRefreshToken());
        return true;
    }
    ~App()
    {
        wiring.reset();
        session.reset();
        Keychain::setBackend(nullptr);
    }
    qsizetype sent(const char* method, const QString& route) const
    {
        return pbx.requests(method, route).size();
    }
};

} // namespace

class AppWiringTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        Settings::setFilePath(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction())));
    }

    // Start-up loads the address book and restores the kept sign-in; asking again (a window
    // opened once more) runs nothing a second time.
    void startUpRunsOnce()
    {
        App app;
        QVERIFY(app.start());
        QSignalSpy setUp(app.session.get(), &Session::setUpFinished);
        QVERIFY(test::await(app.wiring->startUp()).done);
        QCOMPARE(app.session->state(), Session::State::SignedIn);
        QVERIFY(setUp.size() == 1 || setUp.wait(10000));
        const qsizetype meRequests = app.sent("GET", QStringLiteral("api/me"));
        QVERIFY(meRequests > 0);
        QVERIFY(test::await(app.wiring->startUp()).done);
        QCOMPARE(app.sent("GET", QStringLiteral("api/me")), meRequests);
    }

    // An address book that has not answered yet holds up no part of the set-up; its people
    // arrive when it does.
    void setUpDoesNotWaitForTheAddressBook()
    {
        App app;
        QVERIFY(app.start());
        app.store->addContact(QStringLiteral("Ada Lovelace"), {QStringLiteral("+15550100")});
        app.store->holdReads(true);
        QSignalSpy setUp(app.session.get(), &Session::setUpFinished);
        auto startUp = app.wiring->startUp();
        const bool setUpWhileHeld = setUp.wait(10000);
        const bool peopleWhileHeld =
            app.phoneContacts->person(QStringLiteral("+15550100")).has_value();
        app.store->holdReads(false);
        QVERIFY(setUpWhileHeld);
        QVERIFY(!peopleWhileHeld);
        QVERIFY(test::await(std::move(startUp)).done);
        QVERIFY(app.phoneContacts->person(QStringLiteral("+15550100")).has_value());
    }

    // A loaded directory is exported to the address book when the export is on; an equal
    // reload exports nothing again; after signing out and in again it is exported anew.
    void colleaguesExportedWhenTheDirectoryChanges()
    {
        App app;
        QVERIFY(app.start());
        QVERIFY(test::await(app.colleagues->setEnabled(true, {}, std::nullopt, {})).done);
        QSignalSpy setUp(app.session.get(), &Session::setUpFinished);
        QSignalSpy syncing(app.colleagues.get(), &ColleagueContacts::syncingChanged);
        QVERIFY(test::await(app.wiring->startUp()).done);
        QVERIFY(setUp.size() == 1 || setUp.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(app.colleagues->count() > 0, 10000);
        QTRY_VERIFY(!app.colleagues->syncing());
        const qsizetype syncs = syncing.size();
        QVERIFY(test::await(app.session->directory().load()).done);
        QCOMPARE(syncing.size(), syncs);

        app.session->reset();
        app.keychain->set(API::keychainService, app.session->api()->keychainAccount(),
                          app.pbx.oauth().grantRefreshToken());
        QVERIFY(test::await(app.session->restore()).done);
        QTRY_VERIFY_WITH_TIMEOUT(syncing.size() > syncs, 10000);
    }

    // Turning the export on in the settings changes the address book: it is read again, so the
    // settings count what it now holds, while the exported colleagues are not listed a second
    // time among its people.
    void exportReadsTheAddressBookAgain()
    {
        App app;
        QVERIFY(app.start());
        app.store->addContact(QStringLiteral("Ada Lovelace"), {QStringLiteral("+15550100")});
        QSignalSpy setUp(app.session.get(), &Session::setUpFinished);
        QVERIFY(test::await(app.wiring->startUp()).done);
        QVERIFY(setUp.size() == 1 || setUp.wait(10000));
        QCOMPARE(app.phoneContacts->numberedContacts(), 1);

        app.colleagueExport->setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(app.colleagues->count() > 0 && !app.colleagues->syncing(),
                                 10000);
        const int exported = int(app.colleagues->count());
        QTRY_COMPARE_WITH_TIMEOUT(app.phoneContacts->numberedContacts(), 1 + exported, 10000);
        QCOMPARE(app.phoneContacts->people().size(), 1);
        QCOMPARE(app.phoneContacts->people().first().name, QStringLiteral("Ada Lovelace"));
    }
};

QTEST_GUILESS_MAIN(AppWiringTest)
#include "AppWiringTest.moc"
