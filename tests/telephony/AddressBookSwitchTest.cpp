#include "data/Settings.h"
#include "fakes/ChildProcesses.h"
#include "platform/AddressBookWatch.h"
#include "platform/HelperContactStore.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using kq::AddressBookWatch;
using kq::HelperContactStore;
using kq::PhoneContacts;

namespace {

bool helperRunning()
{
    return !kq::fakes::childProcesses(QStringLiteral("palvox-kq-contacts")).isEmpty();
}

} // namespace

// The address-book setting over the app's real helper program and the private bus's address-book
// service, and the watch on the service's bus name.
class AddressBookSwitchTest : public QObject {
    Q_OBJECT

private slots:
    // Off, neither the contacts nor the colleague export start the helper; turning the setting
    // on starts it and reads the book.
    void helperStaysStoppedWhileOff()
    {
        kq::Settings().setValue(QString::fromLatin1(PhoneContacts::EnabledKey), false);
        PhoneContacts contacts(
            std::make_shared<HelperContactStore>(HelperContactStore::contactsHelper()));
        kq::ColleagueContacts colleagues(contacts.store());

        QCoro::waitFor(contacts.load());
        QCoro::waitFor(contacts.serviceReturned());
        QCoro::waitFor(colleagues.setEnabled(true, {}, std::nullopt, {}));
        QVERIFY(!colleagues.enabled());
        QCOMPARE(colleagues.lastError(),
                 std::optional(QStringLiteral("Allow access to contacts in Settings first.")));
        QVERIFY(!contacts.authorized());
        QVERIFY(!helperRunning());

        QCoro::waitFor(contacts.setEnabled(true));
        QVERIFY(helperRunning());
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
