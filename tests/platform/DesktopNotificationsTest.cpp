/*
 * Tests DesktopNotifications against a fake notification server, or a private bus where no server
 * exists. Notifications are posted under caller-chosen keys such as K1 and K2. The tests check
 * that every field and hint reaches the server, and that server ids are mapped back to keys for
 * action and close signals. They also check that a close requested before the post's reply is sent
 * once the id is known, that reposting a key replaces its notification, and that a missing server
 * fails by signal without blocking.
 */
#include "platform/DesktopNotifications.h"
#include "fakes/FakeNotificationServer.h"
#include "fakes/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>

using namespace kq;

namespace {

// Sets every field, so a field the sender drops or renames shows up in postSendsEverything. The
// title's angle brackets check that the summary is sent without escaping.
DesktopNotification call(const QString& body = QStringLiteral("Incoming call"))
{
    DesktopNotification n;
    n.title = QStringLiteral("Ann <Sales>");
    n.body = body;
    n.actions = {{QStringLiteral("answer"), QStringLiteral("Answer")},
                 {QStringLiteral("decline"), QStringLiteral("Decline")}};
    n.category = QStringLiteral("call.incoming");
    n.urgency = DesktopNotification::Urgency::Critical;
    n.resident = true;
    n.expireTimeout = 0;
    return n;
}

} // namespace

class DesktopNotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void postSendsEverything_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // When the server lists body-markup, the body's <, > and & are sent as entities; without
        // that capability the body goes out unchanged. capabilities() must then report the
        // server's list.
        QTest::newRow("markup server: body escaped")
            << QStringList{"actions", "body", "body-markup"}
            << QStringLiteral("from &lt;b&gt;+41&lt;/b&gt; &amp; co");
        QTest::newRow("plain server: body as is")
            << QStringList{"actions", "body"} << QStringLiteral("from <b>+41</b> & co");
    }
    void postSendsEverything()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        FakeNotificationServer server(capabilities);
        QVERIFY(server.isRegistered());
        DesktopNotifications notifications;
        notifications.post(QStringLiteral("K1"), call(QStringLiteral("from <b>+41</b> & co")));
        // post() does not wait for the server, so the count is polled.
        QTRY_COMPARE(server.notifications().size(), 1);

        const auto n = server.notifications().first();
        QCOMPARE(n.appName, QStringLiteral("palvox KQ"));
        QCOMPARE(n.appIcon, QStringLiteral("net.palvox.kq"));
        QCOMPARE(n.summary, QStringLiteral("Ann <Sales>")); // the summary is never markup
        QCOMPARE(n.body, body);
        QCOMPARE(n.actions, (QStringList{"answer", "Answer", "decline", "Decline"}));
        // Critical urgency arrives as 2. The next check also requires a byte type, not an int that
        // merely compares equal.
        QCOMPARE(n.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(2));
        QCOMPARE(n.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(n.hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("call.incoming"));
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("net.palvox.kq"));
        QCOMPARE(n.hints.value(QStringLiteral("resident")).toBool(), true);
        QCOMPARE(n.expireTimeout, 0);
        QCOMPARE(notifications.capabilities(), capabilities);
    }

    void actionsAndClosesAreRoutedByKey()
    {
        FakeNotificationServer server;
        DesktopNotifications notifications;
        QSignalSpy actions(&notifications, &DesktopNotifications::actionInvoked);
        QSignalSpy closed(&notifications, &DesktopNotifications::closed);
        QSignalSpy posted(&notifications, &DesktopNotifications::posted);
        notifications.post(QStringLiteral("K1"), call());
        // Waiting for posted after each call ensures K1's notification is first in the server's
        // list and K2's is second.
        QVERIFY(posted.wait());
        notifications.post(QStringLiteral("K2"), call());
        QVERIFY(posted.wait());
        QCOMPARE(server.notifications().size(), 2);
        const uint id1 = server.notifications()[0].id, id2 = server.notifications()[1].id;

        server.invoke(id2, QStringLiteral("decline"));
        QVERIFY(actions.wait());
        QCOMPARE(actions.takeFirst(), (QVariantList{"K2", "decline"}));

        // Another application's notification: its signals reach us too, and are ignored.
        server.invoke(id2 + 100, QStringLiteral("answer"));
        // The unknown id raised no signal, so the next wake-up comes from id1 and the spy holds
        // exactly one entry; the action name "default" is passed on unchanged.
        server.invoke(id1, QStringLiteral("default"));
        QVERIFY(actions.wait());
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.takeFirst(), (QVariantList{"K1", "default"}));

        // A dismissal by the server becomes closed with the key, not the server id.
        server.dismiss(id1);
        QVERIFY(closed.wait());
        QCOMPARE(closed.takeFirst(), QVariantList{"K1"});

        // Closing by key makes exactly one close call to the server, for the id mapped to K2.
        notifications.close(QStringLiteral("K2"));
        QTRY_COMPARE(server.open().size(), 0);
        QCOMPARE(server.closeCalls(), 1);
    }

    void closeWhileThePostIsOnItsWay()
    {
        FakeNotificationServer server;
        DesktopNotifications notifications;
        // Held replies leave the post's id unknown when closeAll runs, so no close can be sent
        // yet; the close goes out once the reply lands.
        server.holdReplies(true);
        notifications.post(QStringLiteral("K1"), call());
        QTRY_COMPARE(server.notifications().size(), 1);
        notifications.closeAll();
        QCOMPARE(server.closeCalls(), 0);
        server.holdReplies(false);
        QTRY_COMPARE(server.closeCalls(), 1);
        QCOMPARE(server.open().size(), 0);
    }

    void repostReplacesTheNotification()
    {
        FakeNotificationServer server;
        DesktopNotifications notifications;
        QSignalSpy posted(&notifications, &DesktopNotifications::posted);
        notifications.post(QStringLiteral("K1"), call(QStringLiteral("one")));
        QVERIFY(posted.wait());
        notifications.post(QStringLiteral("K1"), call(QStringLiteral("two")));
        QVERIFY(posted.wait());
        const auto all = server.notifications();
        // The second post under the same key passes the first post's id as the id it replaces.
        QCOMPARE(all.last().replacesId, all.first().id);
        QCOMPARE(all.last().body, QStringLiteral("two"));
    }

    void noServerFailsWithoutBlocking()
    {
        // Nothing owns the name and this bus can start nothing for it.
        PrivateBus bus;
        QVERIFY(bus.start());
        // This connection reaches the private bus, not the session bus.
        DesktopNotifications notifications(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("no-server")));
        QSignalSpy failed(&notifications, &DesktopNotifications::postFailed);
        notifications.post(QStringLiteral("K1"), call());
        // The call is still pending here, so no failure can have been reported yet.
        QCOMPARE(failed.size(), 0); // post() returned before any answer
        // Allows up to 10 s for the bus to answer with an error; postFailed carries the key and a
        // non-empty message.
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("K1"));
        QVERIFY(!failed.first().at(1).toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DesktopNotificationsTest)
#include "DesktopNotificationsTest.moc"
