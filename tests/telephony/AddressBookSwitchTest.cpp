#include "data/Settings.h"
#include "fakes/MappedLibraries.h"
#include "platform/AddressBookWatch.h"
#include "platform/LoadedContactStore.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using kq::AddressBookWatch;
using kq::LoadedContactStore;
using kq::PhoneContacts;

namespace {

bool moduleLoaded()
{
    return kq::fakes::isMapped("libkq_addressbook");
}

} // namespace

// The address-book setting over the app's real module and the private bus's address-book
// service, and the watch on the service's bus name.
class AddressBookSwitchTest : public QObject {
    Q_OBJECT

private slots:
    // Off, neither the contacts nor the colleague export load the module; turning the setting
    // on loads it and reads the book.
    void moduleStaysUnloadedWhileOff()
    {
        const QString path = qEnvironmentVariable("KQ_ADDRESSBOOK_MODULE");
        QVERIFY(!path.isEmpty());
        kq::Settings().setValue(QString::fromLatin1(PhoneContacts::EnabledKey), false);
        PhoneContacts contacts(std::make_shared<LoadedContactStore>(path));
        kq::ColleagueContacts colleagues(contacts.store());

        QCoro::waitFor(contacts.load());
        QCoro::waitFor(contacts.serviceReturned());
        QCoro::waitFor(colleagues.setEnabled(true, {}, std::nullopt, {}));
        QVERIFY(!colleagues.enabled());
        QCOMPARE(colleagues.lastError(),
                 std::optional(QStringLiteral("Allow access to contacts in Settings first.")));
        QVERIFY(!contacts.authorized());
        QVERIFY(!moduleLoaded());

        QCoro::waitFor(contacts.setEnabled(true));
        QVERIFY(moduleLoaded());
        QVERIFY(contacts.authorized());
    }

    void watchTellsWhenTheServiceTakesItsName()
    {
        const QString name = QStringLiteral("net.palvox.kq.test.AddressBook");
        AddressBookWatch watch(QDBusConnection::sessionBus(), {name});
        QSignalSpy returned(&watch, &AddressBookWatch::returned);
        QDBusConnection service =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
        QVERIFY(service.isConnected());
        QVERIFY(service.registerService(name));
        QVERIFY(returned.wait(5000));
        // Gone and back, as after a crash and restart.
        QVERIFY(service.unregisterService(name));
        returned.clear();
        QVERIFY(service.registerService(name));
        QVERIFY(returned.wait(5000));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }
};

QTEST_GUILESS_MAIN(AddressBookSwitchTest)
#include "AddressBookSwitchTest.moc"
