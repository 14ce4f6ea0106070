/*
 * Tests how Account fills defaults, decides completeness, compares fields, and splits its data
 * between a settings file and a keychain. init gives each test a new numbered settings file and a
 * new in-memory keychain, so no test sees data saved by an earlier one. cleanupTestCase resets the
 * keychain backend to null and clears the settings path. Most tests save an account and then check
 * Account::load, the raw file text or the keychain items to see where each field ended up.
 */
#include "data/Account.h"
#include "data/Settings.h"
#include "fakes/MemoryKeychain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {

// Baseline account with server, realm, username and password set, while transport and srtp keep
// their defaults. Tests change one field from here, and saveThenLoad searches the file for this
// exact password.
Account complete()
{
    Account a;
    a.server = QStringLiteral("edge.example:5061");
    a.realm = QStringLiteral("acme.kq");
    a.username = QStringLiteral("u1001");
    a.password = QStringLiteral("s3cret");
    return a;
}

// Builds the keychain key that the tests expect save to use for the password:
// Account::keychainService paired with the username.
MemoryKeychain::Key sipItem(const QString& user)
{
    return {Account::keychainService, user};
}

} // namespace

class AccountTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Counter that makes each settings file name unique: the first test writes kq-1.ini, the
    // second kq-2.ini, and so on.
    int m_run = 0;
    std::shared_ptr<MemoryKeychain> m_keychain;

private slots:
    void init()
    {
        Settings::setFilePath(m_dir.filePath(QStringLiteral("kq-%1.ini").arg(++m_run)));
        // Replaced before every test, so items() only ever shows the current test's writes.
        m_keychain = MemoryKeychain::install();
    }
    void cleanupTestCase()
    {
        Keychain::setBackend(nullptr);
        Settings::setFilePath({});
    }

    void firstLaunchDefaults()
    {
        const Account a = Account::load();
        QCOMPARE(a.server, Account::defaultServer);
        // ":5060" is five characters, so a size above 5 proves some host comes before the port.
        QVERIFY(Account::defaultServer.endsWith(QLatin1String(":5060")));
        QVERIFY(Account::defaultServer.size() > 5);
        QCOMPARE(a.realm, QStringLiteral("kq.local"));
        QCOMPARE(a.username, QString());
        QCOMPARE(a.password, QString());
        QCOMPARE(a.transport, QStringLiteral("tcp"));
        QCOMPARE(a.srtp, false);
        QVERIFY(!a.isComplete());
    }

    void isComplete_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("expected");
        QTest::newRow("all set") << QString() << true;
        // Realm is not required: clearing it still leaves the account complete.
        QTest::newRow("empty realm") << "realm" << true;
        QTest::newRow("empty server") << "server" << false;
        QTest::newRow("empty user") << "username" << false;
        QTest::newRow("empty password") << "password" << false;
    }
    void isComplete()
    {
        QFETCH(QString, field);
        QFETCH(bool, expected);
        Account a = complete();
        if (field == QLatin1String("realm"))
            a.realm.clear();
        else if (field == QLatin1String("server"))
            a.server.clear();
        else if (field == QLatin1String("username"))
            a.username.clear();
        else if (field == QLatin1String("password"))
            a.password.clear();
        QCOMPARE(a.isComplete(), expected);
    }

    void equalityComparesEveryField_data()
    {
        QTest::addColumn<int>("field");
        // One row per field changed in the switch below; a new Account field needs a new case and
        // a higher count here.
        for (int i = 0; i < 6; ++i)
            QTest::addRow("field %d", i) << i;
    }
    void equalityComparesEveryField()
    {
        QFETCH(int, field);
        const Account a = complete();
        Account b = a;
        QVERIFY(a == b);
        switch (field) {
        case 0:
            b.server += QLatin1Char('x');
            break;
        case 1:
            b.realm += QLatin1Char('x');
            break;
        case 2:
            b.username += QLatin1Char('x');
            break;
        case 3:
            b.password += QLatin1Char('x');
            break;
        case 4:
            b.transport = QStringLiteral("tls");
            break;
        case 5:
            b.srtp = true;
            break;
        }
        QVERIFY(!(a == b));
    }

    void saveThenLoad_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("srtp");
        QTest::newRow("tcp, plain media") << "tcp" << false;
        QTest::newRow("tls with srtp") << "tls" << true;
    }
    void saveThenLoad()
    {
        QFETCH(QString, transport);
        QFETCH(bool, srtp);
        Account a = complete();
        a.transport = transport;
        a.srtp = srtp;
        QVERIFY(a.save());
        QCOMPARE(Account::load(), a);
        // The password is stored in the keychain under the username's key.
        QCOMPARE(m_keychain->items().value(sipItem(a.username)), a.password);

        // The password never lands in the settings file.
        QFile file(Settings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret"));
    }

    // What a later run reads back from the file's own text.
    void loadFromFile_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("srtp");
        // Rows show a missing srtp key reading as false, an upper-case transport read back in
        // lower case, and an unknown transport falling back to tcp.
        QTest::newRow("tls and srtp")
            << QByteArray("account.transport=tls\naccount.srtp=true") << "tls" << true;
        QTest::newRow("srtp off") << QByteArray("account.srtp=false") << "tcp" << false;
        QTest::newRow("upper-case transport")
            << QByteArray("account.transport=TLS") << "tls" << false;
        QTest::newRow("unknown transport") << QByteArray("account.transport=udp") << "tcp" << false;
    }
    void loadFromFile()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, transport);
        QFETCH(bool, srtp);
        QFile file(Settings::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes the file by hand under the [General] group, so load is checked against the file's
        // text rather than against values from save.
        file.write("[General]\naccount.username=u7\n" + lines + "\n");
        file.close();
        const Account a = Account::load();
        QCOMPARE(a.username, QStringLiteral("u7"));
        QCOMPARE(a.transport, transport);
        QCOMPARE(a.srtp, srtp);
    }

    void newUserMovesThePassword()
    {
        Account a = complete();
        QVERIFY(a.save());
        a.username = QStringLiteral("u2002");
        a.password = QStringLiteral("other");
        QVERIFY(a.save());

        const auto items = m_keychain->items();
        // Changing the username leaves a single item, so saving under u2002 removes the u1001
        // entry.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.value(sipItem(QStringLiteral("u2002"))), QStringLiteral("other"));
        QCOMPARE(Account::load(), a);
    }

    void emptyPasswordIsStoredAsEmptyValue()
    {
        Account a = complete();
        a.password.clear();
        QVERIFY(a.save());
        const auto items = m_keychain->items();
        QVERIFY(items.contains(sipItem(a.username)));
        // An empty password still creates a keychain entry, holding an empty value.
        QCOMPARE(items.value(sipItem(a.username)), QString());
        QCOMPARE(Account::load().password, QString());
    }

    void failedWriteIsReportedAndKeepsTheOldPassword()
    {
        QVERIFY(complete().save());
        // From here on, keychain writes fail with this message.
        m_keychain->failWrites(QStringLiteral("The keyring is locked"));
        Account b = complete();
        b.username = QStringLiteral("u2002");
        const KeychainStatus status = b.save();
        // The returned status is false and carries the backend's error text.
        QVERIFY(!status);
        QCOMPARE(status.error, QStringLiteral("The keyring is locked"));
        // The entry written by the first save is left untouched by the failed write.
        QCOMPARE(m_keychain->items().value(sipItem(QStringLiteral("u1001"))),
                 QStringLiteral("s3cret"));
        // After the failed write, load does not return a complete account.
        QVERIFY(!Account::load().isComplete());
    }
};

QTEST_GUILESS_MAIN(AccountTest)
#include "AccountTest.moc"
