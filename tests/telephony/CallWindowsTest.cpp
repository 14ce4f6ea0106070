#include "telephony/CallWindows.h"
#include "data/Settings.h"
#include "fakes/FakeNotificationServer.h"
#include "telephony/PhoneRig.h"

#include <QSignalSpy>
#include <QTest>

using namespace kq;
using namespace kq::fakes;
using namespace std::chrono_literals;

namespace {

// The application's windows as the test sees them: "open:call", "dismiss:call", attention asks.
class RecordedWindows final : public WindowActions {
public:
    QStringList windows;
    int alerts = 0;
    // The user closed the call window (or it never opened).
    bool callWindowClosed = false;

    void open(Window window) override { windows << QStringLiteral("open:") + name(window); }
    void dismiss(Window window) override { windows << QStringLiteral("dismiss:") + name(window); }
    bool isShown(Window window) const override
    {
        if (window == Window::Call && callWindowClosed)
            return false;
        const QString open = QStringLiteral("open:") + name(window);
        const QString dismiss = QStringLiteral("dismiss:") + name(window);
        return windows.lastIndexOf(open) > windows.lastIndexOf(dismiss);
    }
    void alert() override { ++alerts; }

private:
    static QString name(Window window)
    {
        static const char* const names[] = {"main", "call", "settings"};
        return QString::fromLatin1(names[int(window)]);
    }
};

// A repeating timer driven by hand: advance() moves a virtual clock and fires every tick due.
class ManualTimer : public Ringer::Timer {
public:
    explicit ManualTimer(std::chrono::milliseconds& now) : m_now(now) {}
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        m_interval = interval;
        m_next = m_now + interval;
        m_tick = std::move(tick);
    }
    void stop() override { m_tick = nullptr; }
    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_now + by;
        while (m_tick && m_next <= until) {
            m_now = m_next;
            m_next += m_interval;
            m_tick();
        }
        m_now = until;
    }

private:
    std::chrono::milliseconds& m_now;
    std::chrono::milliseconds m_interval{0};
    std::chrono::milliseconds m_next{0};
    std::function<void()> m_tick;
};

} // namespace

class CallWindowsTest : public QObject {
    Q_OBJECT

private:
    // One Phone on the fake core, the windows under test, and what they did.
    struct Rig {
        PhoneRig phone;
        std::chrono::milliseconds now{0};
        ManualTimer* timer = nullptr;
        QList<qint64> rings; // ms of the virtual clock
        RecordedWindows shell;
        QStringList& windows = shell.windows; // "open:call", "dismiss:call"
        int& alerts = shell.alerts;
        std::unique_ptr<CallWindows> windowsUnderTest;

        explicit Rig(Phone::Settings settings = {}) : phone(std::move(settings))
        {
            auto manual = std::make_unique<ManualTimer>(now);
            timer = manual.get();
            auto ringer =
                std::make_unique<Ringer>([this] { rings << now.count(); }, std::move(manual));
            windowsUnderTest = std::make_unique<CallWindows>(*phone.phone, std::move(ringer));
        }
        CallWindows& w() { return *windowsUnderTest; }
        void fillHooks() { w().setWindowActions(&shell); }
        // Lets the coalesced update of CallWindows run.
        void settle()
        {
            phone.settle();
            QCoreApplication::processEvents();
        }
    };

private slots:
    void init() { Settings::setFilePath(QDir::temp().filePath(QStringLiteral("kq-cw.ini"))); }

    void incomingCallRingsAndNotifies_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("named caller")
            << QStringList{"actions", "body"} << std::optional<QString>(QStringLiteral("Ann"))
            << QStringLiteral("Ann") << QStringLiteral("Incoming call from +41445550101");
        QTest::newRow("number only")
            << QStringList{"actions", "body"} << std::optional<QString>()
            << QStringLiteral("+41445550101") << QStringLiteral("Incoming call");
        QTest::newRow("server without buttons still shows it")
            << QStringList{"body"} << std::optional<QString>(QStringLiteral("Ann"))
            << QStringLiteral("Ann") << QStringLiteral("Incoming call from +41445550101");
        QTest::newRow("markup server gets the caller escaped")
            << QStringList{"actions", "body", "body-markup"}
            << std::optional<QString>(QStringLiteral("<i>Eve</i>")) << QStringLiteral("<i>Eve</i>")
            << QStringLiteral("Incoming call from +41445550101");
    }
    void incomingCallRingsAndNotifies()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, title);
        QFETCH(QString, body);
        FakeNotificationServer server(capabilities);
        QVERIFY(server.isRegistered());
        Rig rig;
        rig.fillHooks();
        rig.w().start();
        rig.phone.ring(QStringLiteral("+41445550101"), name);
        rig.settle();

        QCOMPARE(rig.windows, QStringList{"open:call"});
        QCOMPARE(rig.alerts, 1);
        QVERIFY(rig.w().isRinging());
        QTRY_COMPARE(server.notifications().size(), 1);
        const auto n = server.notifications().first();
        QCOMPARE(n.summary, title);
        QCOMPARE(n.body, body);
        QCOMPARE(n.actions,
                 (QStringList{"default", "Show call", "answer", "Answer", "decline", "Decline"}));
        QCOMPARE(n.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(2));
        QCOMPARE(n.hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("call.incoming"));

        rig.timer->advance(5000ms);
        QCOMPARE(rig.rings, (QList<qint64>{0, 2500, 5000}));
        // Another change of the ringing call posts nothing new and starts no second ringer.
        rig.phone.phone->toggleMute(true, rig.phone.phone->activeCall()->uuid);
        rig.settle();
        rig.timer->advance(2500ms);
        QCOMPARE(rig.rings, (QList<qint64>{0, 2500, 5000, 7500}));
        QCOMPARE(server.notifications().size(), 1);
    }

    // What the user's choice on the notification does, and that ringing then stops.
    void actionsFromTheNotification_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("operation"); // on the core call
        QTest::addColumn<QStringList>("windows");
        QTest::newRow("answer") << "answer"
                                << "answer" << QStringList{"open:call"};
        QTest::newRow("decline") << "decline"
                                 << "hangUp" << QStringList{"open:call", "dismiss:call"};
        QTest::newRow("click on the body")
            << "default" << QString() << QStringList{"open:call", "open:call"};
    }
    void actionsFromTheNotification()
    {
        QFETCH(QString, action);
        QFETCH(QString, operation);
        QFETCH(QStringList, windows);
        FakeNotificationServer server;
        Rig rig;
        rig.fillHooks();
        rig.w().start();
        QSignalSpy posted(&rig.w().notifications().center(), &DesktopNotifications::posted);
        auto call = rig.phone.ring(QStringLiteral("201"));
        rig.settle();
        QVERIFY(posted.wait());

        server.invoke(server.notifications().first().id, action);
        if (operation.isEmpty()) {
            QTRY_COMPARE(rig.windows, windows);
            QVERIFY(call->operations().isEmpty());
            QVERIFY(rig.w().isRinging());
            return;
        }
        QTRY_COMPARE(call->count(operation), 1);
        if (action == QLatin1String("answer")) {
            // Ringing goes on until the call is connected.
            QVERIFY(rig.w().isRinging());
            rig.phone.report(call, core::CallState::connected());
            rig.phone.audioSettled();
        }
        rig.settle();
        QVERIFY(!rig.w().isRinging());
        QTRY_COMPARE(server.open().size(), 0);
        QCOMPARE(rig.windows, windows);
    }

    // A click that arrives late acts on nothing but its own call while that still rings in.
    void lateActionsTouchNoOtherCall_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("answer") << "answer";
        QTest::newRow("decline") << "decline";
    }
    void lateActionsTouchNoOtherCall()
    {
        QFETCH(QString, action);
        FakeNotificationServer server;
        Rig rig;
        rig.fillHooks();
        rig.w().start();
        auto first = rig.phone.ring(QStringLiteral("201"));
        rig.settle();
        const QUuid firstId = rig.phone.phone->activeCall()->uuid;
        rig.phone.answerAndConnect(first);
        rig.settle();
        const QStringList before = first->operations();

        // Its own call is connected now.
        rig.w().notifications().handle(action, firstId);
        QCOMPARE(first->operations(), before);
        QCOMPARE(rig.phone.phone->activeCall()->status, Phone::ActiveCall::Status::Connected);

        // Another call is active.
        rig.phone.phone->hangUp(firstId);
        auto second = rig.phone.dialed(QStringLiteral("202"));
        rig.settle();
        rig.w().notifications().handle(action, firstId);
        QVERIFY(second->operations().isEmpty());
        QVERIFY(rig.phone.phone->activeCall().has_value());

        // No call at all.
        rig.phone.phone->hangUp(rig.phone.phone->activeCall()->uuid);
        rig.w().notifications().handle(action, firstId);
        QVERIFY(!rig.phone.phone->activeCall());
    }

    void outgoingCallOpensTheWindowOnly()
    {
        FakeNotificationServer server;
        Rig rig;
        rig.fillHooks();
        rig.w().start();
        rig.phone.dialed(QStringLiteral("202"));
        rig.settle();
        QCOMPARE(rig.windows, QStringList{"open:call"});
        QCOMPARE(rig.alerts, 0);
        QVERIFY(!rig.w().isRinging());
        QVERIFY(rig.rings.isEmpty());
        QVERIFY(server.notifications().isEmpty());
    }

    void callerHangsUpBeforeAnswer()
    {
        FakeNotificationServer server;
        Rig rig;
        rig.fillHooks();
        rig.w().start();
        QSignalSpy posted(&rig.w().notifications().center(), &DesktopNotifications::posted);
        auto call = rig.phone.ring(QStringLiteral("201"));
        rig.settle();
        QVERIFY(posted.wait());
        rig.phone.report(call, core::CallState::ended(QStringLiteral("remote")));
        rig.settle();
        QCOMPARE(rig.windows, (QStringList{"open:call", "dismiss:call"}));
        QVERIFY(!rig.w().isRinging());
        QTRY_COMPARE(server.open().size(), 0);
    }

    // A call the far end turned away: its window stays while Phone keeps the reason (the
    // window says it) and closes after, or at once when the user dismisses it. A refusal that
    // comes with the dial itself, before the window opened, opens it all the same. Only with
    // its window closed by the user does the reason come as a notification instead.
    void refusedCallSaysWhy_data()
    {
        QTest::addColumn<bool>("withinTheDial");
        QTest::addColumn<bool>("windowClosed");
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("in the call window") << false << false << false;
        QTest::newRow("refused within the dial") << true << false << false;
        QTest::newRow("dismissed by the user") << false << false << true;
        QTest::newRow("as a notification") << false << true << false;
    }
    void refusedCallSaysWhy()
    {
        QFETCH(bool, withinTheDial);
        QFETCH(bool, windowClosed);
        QFETCH(bool, dismissed);
        FakeNotificationServer server;
        Phone::Settings quick;
        // A user who dismisses it does so long before the reason would go by itself.
        quick.endReasonTime = dismissed ? 10min : 50ms;
        Rig rig(quick);
        rig.fillHooks();
        rig.w().start();
        rig.phone.registered();
        const auto busy = core::CallState::ended(QStringLiteral("486 Busy Here"), 486);
        if (withinTheDial) {
            rig.phone.core.endWhilePlacing = busy;
            rig.phone.dialed(QStringLiteral("202"));
            rig.settle();
        } else {
            auto call = rig.phone.dialed(QStringLiteral("202"));
            rig.settle();
            rig.shell.callWindowClosed = windowClosed;
            rig.phone.report(call, busy);
            rig.settle();
        }
        QCOMPARE(rig.windows, QStringList{"open:call"});
        QVERIFY(rig.phone.phone->endedCall());
        if (dismissed)
            rig.phone.phone->dismissEndedCall();
        QTRY_COMPARE(rig.windows, (QStringList{"open:call", "dismiss:call"}));
        QVERIFY(!rig.phone.phone->endedCall());
        if (!windowClosed) {
            QVERIFY(server.notifications().isEmpty());
            return;
        }
        QTRY_COMPARE(server.notifications().size(), 1);
        QCOMPARE(server.notifications().first().summary, QStringLiteral("202"));
        QCOMPARE(server.notifications().first().body, QStringLiteral("202 is busy."));
    }

    void startTwiceObservesOnce()
    {
        FakeNotificationServer server;
        Rig rig;
        rig.fillHooks();
        rig.w().start();
        rig.w().start();
        rig.phone.ring(QStringLiteral("201"));
        rig.settle();
        QCOMPARE(rig.windows, QStringList{"open:call"});
        QCOMPARE(rig.alerts, 1);
        QCOMPARE(rig.rings.size(), 1);
    }

    // A call that arrives before the shell filled the hooks gets its window once they are.
    void windowOpensOnceTheHooksAreFilled()
    {
        FakeNotificationServer server;
        Rig rig;
        rig.w().start();
        rig.phone.ring(QStringLiteral("201"));
        rig.settle();
        QVERIFY(rig.w().isRinging()); // ringing and the notification do not wait for a window
        QVERIFY(!rig.w().shownCall());

        rig.fillHooks();
        rig.w().start(); // the main window was shown
        rig.settle();
        QCOMPARE(rig.windows, QStringList{"open:call"});
        QCOMPARE(rig.w().shownCall(), rig.phone.phone->activeCall()->uuid);
        QCOMPARE(rig.alerts, 0); // attention was asked when the call came, not again now
        QCOMPARE(rig.rings.size(), 1);
    }
};

QTEST_GUILESS_MAIN(CallWindowsTest)
#include "CallWindowsTest.moc"
