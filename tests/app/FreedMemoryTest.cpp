#include "app/FreedMemory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <memory>

#include <unistd.h>

using namespace kq;

namespace {

void sendTo(QWindow& window, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(&window, &event);
}

// The releases asked for, and whether one ran on the main thread.
struct Releases {
    std::atomic<int> count = 0;
    std::atomic<bool> onMainThread = false;

    FreedMemory::Release release()
    {
        return [this, main = QThread::currentThread()] {
            onMainThread = onMainThread || QThread::currentThread() == main;
            ++count;
        };
    }
};

} // namespace

class FreedMemoryTest : public QObject {
    Q_OBJECT

private slots:
    // Once the windows settle after a burst of frames, or after a window hid, one release runs,
    // on a thread of the pool, never on the main thread, where it held up the next frame. Under
    // a view that keeps drawing (a clock ticking) it comes all the same, a little later.
    void aSettledBurstIsReleasedOnThePool_data()
    {
        QTest::addColumn<int>("frameEveryMs"); // 0: no frame after the first
        QTest::addColumn<QEvent::Type>("first");
        QTest::newRow("quiet") << 0 << QEvent::UpdateRequest;
        QTest::newRow("a window hid") << 0 << QEvent::Hide;
        QTest::newRow("a view drawing on") << 250 << QEvent::UpdateRequest;
    }
    void aSettledBurstIsReleasedOnThePool()
    {
        QFETCH(int, frameEveryMs);
        QFETCH(QEvent::Type, first);
        Releases releases;
        FreedMemory freed(nullptr, releases.release());
        QWindow window;
        QTimer frames;
        connect(&frames, &QTimer::timeout, &window,
                [&window] { sendTo(window, QEvent::UpdateRequest); });
        // A burst of frames.
        sendTo(window, first);
        for (int i = 0; i < 5; ++i)
            sendTo(window, QEvent::UpdateRequest);
        if (frameEveryMs > 0)
            frames.start(frameEveryMs);
        QTRY_COMPARE_WITH_TIMEOUT(releases.count.load(), 1, 15000);
        frames.stop();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!releases.onMainThread);
        // Nothing more while nothing happens.
        QTest::qWait(3000);
        QCOMPARE(releases.count.load(), 1);
    }

    // After a window hid, what only the JavaScript heap still holds (a closed sheet's picture)
    // goes with the release: the engine's garbage is collected first.
    void whatOnlyTheScriptHeldGoesAfterAWindowHid()
    {
        QQmlEngine engine;
        Releases releases;
        FreedMemory freed(&engine, releases.release());
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            QtObject {
                property QtObject shown: null
                readonly property Component sheet: Component { QtObject {} }
                function open() { shown = sheet.createObject(null) }
                function close() { shown = null }
            })",
                          QUrl::fromLocalFile(QStringLiteral("/opener/Opener.qml")));
        const std::unique_ptr<QObject> opener(component.create());
        QVERIFY2(opener, qPrintable(component.errorString()));
        QVERIFY(QMetaObject::invokeMethod(opener.get(), "open"));
        const QPointer<QObject> sheet = opener->property("shown").value<QObject*>();
        QVERIFY(sheet);
        QVERIFY(QMetaObject::invokeMethod(opener.get(), "close"));

        QWindow window;
        sendTo(window, QEvent::Hide);
        QTRY_COMPARE_WITH_TIMEOUT(releases.count.load(), 1, 10000);
        QVERIFY(sheet.isNull());
    }

    // A thread of the shared pool ends soon after its last task (Qt keeps one idle for half a
    // minute): the raster engine starts one per core for a large fill.
    void idlePooledThreadEndsSoon()
    {
        FreedMemory::endIdleThreadsSoon();
        std::atomic<pid_t> worker = 0;
        QThreadPool::globalInstance()->start([&worker] { worker = pid_t(::gettid()); });
        QTRY_VERIFY(worker != 0);
        const QString task = QStringLiteral("/proc/self/task/%1").arg(worker);
        QVERIFY(QFileInfo::exists(task));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(task),
                                 int(FreedMemory::idleThreadExpiry.count()) + 8000);
    }
};

QTEST_MAIN(FreedMemoryTest)
#include "FreedMemoryTest.moc"
