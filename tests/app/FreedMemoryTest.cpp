#include "app/FreedMemory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <memory>

#include <unistd.h>

using namespace kq;

namespace {

bool write(const QString& path, int version)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QByteArray("import QtQml\nQtObject { property int version: ") +
                      QByteArray::number(version) + " }\n") > 0;
}

// The version an instance of the file gets now: the engine's kept type while it has one.
int versionMade(QQmlEngine& engine, const QUrl& url)
{
    QQmlComponent component(&engine, url);
    const std::unique_ptr<QObject> made(component.create());
    return made ? made->property("version").toInt() : -1;
}

void drawFrame(QWindow& window)
{
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &update);
}

// Shows and closes a view the way the main window does its settings window: through a
// component of its own, which only the JavaScript heap holds once the view is made.
constexpr char opener[] = R"(
import QtQml
QtObject {
    property QtObject shown: null
    function open(url) { shown = Qt.createComponent(url).createObject(null) }
    function close() { shown.destroy(); shown = null }
}
)";

} // namespace

class FreedMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("QML_DISABLE_DISK_CACHE", "1"); }

    // Once the windows settle, the types of what no longer shows are let go: the next instance
    // reads its file again. Also under a view that keeps drawing (a clock ticking), which never
    // leaves the app without a frame for long.
    void typesNoLongerShownAreLetGo_data()
    {
        QTest::addColumn<int>("frameEveryMs"); // 0: no frame after the first
        QTest::newRow("quiet") << 0;
        QTest::newRow("a view drawing on") << 250;
    }
    void typesNoLongerShownAreLetGo()
    {
        QFETCH(int, frameEveryMs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Shown.qml"));
        QVERIFY(write(path, 1));
        QQmlEngine engine;
        FreedMemory freed(engine);
        const QUrl url = QUrl::fromLocalFile(path);
        QCOMPARE(versionMade(engine, url), 1);
        QVERIFY(write(path, 2));
        // The engine keeps the type: until a release the file is not read again.
        QCOMPARE(versionMade(engine, url), 1);

        QWindow window;
        QTimer frames;
        connect(&frames, &QTimer::timeout, &window, [&window] { drawFrame(window); });
        drawFrame(window);
        if (frameEveryMs > 0)
            frames.start(frameEveryMs);
        QTRY_COMPARE_WITH_TIMEOUT(versionMade(engine, url), 2, 15000);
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

    // A closed window's type goes with the release that follows: the component that made it
    // is collected, and deleted before the types are trimmed.
    void closedWindowsTypeIsLetGo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Shown.qml"));
        QVERIFY(write(path, 1));
        QQmlEngine engine;
        FreedMemory freed(engine);
        QQmlComponent component(&engine);
        component.setData(opener, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Opener.qml"))));
        const std::unique_ptr<QObject> windows(component.create());
        QVERIFY2(windows, qPrintable(component.errorString()));
        const QUrl url = QUrl::fromLocalFile(path);
        QVERIFY(QMetaObject::invokeMethod(windows.get(), "open", Q_ARG(QVariant, url)));
        QCOMPARE(windows->property("shown").value<QObject*>()->property("version").toInt(), 1);
        QVERIFY(QMetaObject::invokeMethod(windows.get(), "close"));
        QVERIFY(write(path, 2));

        QWindow window;
        QEvent hide(QEvent::Hide);
        QCoreApplication::sendEvent(&window, &hide);
        // One release, and no frame after it to bring another.
        QTRY_COMPARE_WITH_TIMEOUT(versionMade(engine, url), 2, 10000);
    }
};

QTEST_MAIN(FreedMemoryTest)
#include "FreedMemoryTest.moc"
