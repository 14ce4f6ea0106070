#include "platform/KeychainWire.h"
#include "fakes/MemoryKeychain.h"

#include <QTest>

using namespace kq;

// The keychain helper's messages: what the app writes is what the helper's backend is asked,
// its answers come back whole, and a frame that is not the answer asked for reads as garbage.
class KeychainWireTest : public QObject {
    Q_OBJECT

private slots:
    void callsReachTheBackendAndAnswersComeBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << QStringLiteral("rt-8f3c1e");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ascii") << QStringLiteral("pässwörd ✓ 密码");
    }
    void callsReachTheBackendAndAnswersComeBack()
    {
        QFETCH(QString, value);
        const QString service = QStringLiteral("net.palvox.kq"), account = QStringLiteral("a");
        MemoryKeychain backend;
        const auto ask = [&backend](const QByteArray& request) {
            const std::optional<QByteArray> answer = keychainWire::answer(backend, request);
            return answer.value_or(QByteArray());
        };

        // Read as an answer (the outer optional) that found nothing.
        QCOMPARE(keychainWire::readGet(ask(keychainWire::get(service, account))),
                 std::optional<std::optional<QString>>(std::in_place, std::nullopt));
        const auto stored = keychainWire::readSet(ask(keychainWire::set(service, account, value)));
        QVERIFY(stored && stored->ok);
        QCOMPARE((backend.items().value({service, account})), value);
        QCOMPARE(keychainWire::readGet(ask(keychainWire::get(service, account))),
                 std::optional<std::optional<QString>>(std::in_place, value));
        // An empty secret is a secret, not a missing one.
        QVERIFY(keychainWire::readGet(ask(keychainWire::get(service, account)))->has_value());

        backend.failWrites(QStringLiteral("The keyring is locked"));
        const std::optional<KeychainStatus> refused[] = {
            keychainWire::readSet(ask(keychainWire::set(service, account, value))),
            keychainWire::readRemove(ask(keychainWire::remove(service, account)))};
        for (const std::optional<KeychainStatus>& status : refused) {
            QVERIFY(status);
            QVERIFY(!status->ok);
            QCOMPARE(status->error, QStringLiteral("The keyring is locked"));
        }
        QCOMPARE((backend.items().value({service, account})), value);
    }

    // Another call's answer, a cut or padded frame: none is taken for the answer.
    void otherFramesAreGarbage()
    {
        MemoryKeychain backend;
        const QByteArray getAnswer = *keychainWire::answer(
            backend, keychainWire::get(QStringLiteral("s"), QStringLiteral("a")));
        const QByteArray setAnswer = *keychainWire::answer(
            backend,
            keychainWire::set(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("v")));
        QVERIFY(keychainWire::readGet(getAnswer));
        QVERIFY(keychainWire::readSet(setAnswer));
        QVERIFY(!keychainWire::readGet(setAnswer));
        QVERIFY(!keychainWire::readRemove(setAnswer));
        QVERIFY(!keychainWire::readSet(getAnswer));
        QVERIFY(!keychainWire::readSet(setAnswer.chopped(1)));
        QVERIFY(!keychainWire::readSet(setAnswer + '\0'));
        QVERIFY(!keychainWire::readGet(QByteArray()));
    }

    // The helper refuses what it cannot read instead of acting on part of it.
    void unreadableRequestsAreRefused()
    {
        MemoryKeychain backend;
        const QByteArray set =
            keychainWire::set(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("v"));
        for (const QByteArray& request :
             {QByteArray(), QByteArray("\x09"), set.chopped(2), set + "x", QByteArray(1, '\0')})
            QVERIFY2(!keychainWire::answer(backend, request), request.toHex().constData());
        QCOMPARE(backend.writeCount(), 0);
    }
};

QTEST_GUILESS_MAIN(KeychainWireTest)
#include "KeychainWireTest.moc"
