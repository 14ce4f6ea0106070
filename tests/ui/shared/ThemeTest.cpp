#include "Theme.h"
#include "Appearance.h"
#include "fakes/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QResource>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

using kq::Appearance;
using kq::Theme;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The settings portal's Read and SettingChanged, served from a thread of its own so that the
// app's blocking read of a running portal is answered.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    FakePortal(QDBusConnection bus, uint scheme) : m_bus(bus), m_scheme(scheme) {}

public slots:
    // As the portal does, the value comes wrapped in one variant more than the signal's.
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            return QDBusVariant(QString());
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

    void announce(const QString& group, const QString& key, uint value)
    {
        if (key == QLatin1String("color-scheme"))
            m_scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
    uint m_scheme;
};

// The pages of [data, data + size) that the process has mapped now (/proc/self/pagemap).
int pagesMapped(const char* data, qsizetype size)
{
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int mapped = 0;
    const auto first = reinterpret_cast<std::uintptr_t>(data) / page;
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + size - 1) / page;
    for (std::uintptr_t at = first; at <= last; ++at) {
        std::uint64_t entry = 0;
        if (pread(fd, &entry, sizeof entry, off_t(at * sizeof entry)) != sizeof entry)
            break;
        mapped += (entry >> 63) ? 1 : 0;
    }
    close(fd);
    return mapped;
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsFromTheDesktop_data();
    void startsFromTheDesktop();
    void portalStartedOnDemandIsFollowed();
    void followsTheChangeSignal();
    void fontsLoadByFamilyAndWeight();
    void fontPagesLetGoKeepTheirData();

private:
    // A private bus, optionally with a portal reporting `scheme`.
    void startBus(std::optional<uint> scheme);
    // Returns once every call made on the client's connection so far has been answered and the
    // answers handled: a call of our own to the bus, and to the portal when one runs, comes back
    // after the answers to the calls sent before it, and its answer after theirs.
    void answersHandled();

    std::unique_ptr<kq::PrivateBus> m_bus;
    QThread m_portalThread;
    FakePortal* m_portal = nullptr;
    QDBusConnection m_client{QString()};
};

void ThemeTest::init()
{
    qunsetenv("KQ_COLOR_SCHEME");
}

void ThemeTest::cleanup()
{
    if (m_portal) {
        QMetaObject::invokeMethod(m_portal, &QObject::deleteLater);
        m_portal = nullptr;
    }
    m_portalThread.quit();
    m_portalThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    m_bus.reset();
}

void ThemeTest::startBus(std::optional<uint> scheme)
{
    m_bus = std::make_unique<kq::PrivateBus>();
    QVERIFY(m_bus->start());
    m_client = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
    if (!scheme)
        return;
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("portal"));
    m_portal = new FakePortal(portalBus, *scheme);
    m_portal->moveToThread(&m_portalThread);
    m_portalThread.start();
    QVERIFY(portalBus.registerObject(portalPath, m_portal, QDBusConnection::ExportScriptableSlots));
    QVERIFY(portalBus.registerService(portalService));
}

void ThemeTest::answersHandled()
{
    QDBusMessage bus = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QCOMPARE(m_client.call(bus).type(), QDBusMessage::ReplyMessage);
    if (m_portal) {
        QDBusMessage read = QDBusMessage::createMethodCall(
            portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        QCOMPARE(m_client.call(read).type(), QDBusMessage::ReplyMessage);
    }
    // The earlier answers were handed to their receivers as events.
    QCoreApplication::sendPostedEvents();
}

void ThemeTest::startsFromTheDesktop_data()
{
    QTest::addColumn<int>("portal"); // -1: no portal on the bus
    QTest::addColumn<QString>("forced");
    QTest::addColumn<bool>("dark");

    QTest::newRow("no portal: light") << -1 << "" << false;
    QTest::newRow("prefers dark") << 1 << "" << true;
    QTest::newRow("prefers light") << 2 << "" << false;
    QTest::newRow("no preference: light") << 0 << "" << false;
    QTest::newRow("forced dark over a light desktop") << 2 << "dark" << true;
    QTest::newRow("forced light over a dark desktop") << 1 << "light" << false;
    QTest::newRow("forced dark without portal") << -1 << "DARK" << true;
}

void ThemeTest::startsFromTheDesktop()
{
    QFETCH(int, portal);
    QFETCH(QString, forced);
    QFETCH(bool, dark);

    if (!forced.isEmpty())
        qputenv("KQ_COLOR_SCHEME", forced.toUtf8());
    startBus(portal < 0 ? std::nullopt : std::optional<uint>(uint(portal)));
    Appearance appearance(m_client);
    // What the first frame is drawn in: a running portal's answer is there once waited for;
    // without a portal the read that would start one goes out without waiting, and the colours
    // stay light.
    appearance.waitForAnswer();
    QCOMPARE(appearance.dark(), dark);
    QCOMPARE(appearance.overridden(), !forced.isEmpty());
    // Nothing that comes later changes them.
    answersHandled();
    QCOMPARE(appearance.dark(), dark);
}

// A portal the bus starts when it is first called (as many desktops do) is started without
// holding up the first frame, which is light; its answer is followed once it comes.
void ThemeTest::portalStartedOnDemandIsFollowed()
{
    QTemporaryDir services;
    QVERIFY(services.isValid());
    QFile service(services.filePath(QStringLiteral("portal.service")));
    QVERIFY(service.open(QIODevice::WriteOnly));
    service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 --portal 1\n")
                      .arg(portalService, QCoreApplication::applicationFilePath())
                      .toUtf8());
    service.close();
    m_bus = std::make_unique<kq::PrivateBus>();
    QVERIFY(m_bus->start(services.path()));
    m_client = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
    // The bus leaves what it started running.
    const auto stopPortal = qScopeGuard([this] {
        const QDBusReply<uint> pid = m_client.interface()->servicePid(portalService);
        if (pid.isValid())
            kill(pid_t(pid.value()), SIGTERM);
    });

    Appearance appearance(m_client);
    QSignalSpy changed(&appearance, &Appearance::darkChanged);
    appearance.waitForAnswer();
    QCOMPARE(appearance.dark(), false);
    QCOMPARE(appearance.overridden(), false);
    QVERIFY2(changed.wait(60000), qPrintable(m_bus->errorOutput()));
    QCOMPARE(appearance.dark(), true);
}

void ThemeTest::followsTheChangeSignal()
{
    startBus(2);
    Appearance appearance(m_client);
    Theme theme(&appearance);
    QCOMPARE(theme.dark(), false);
    QSignalSpy changed(&theme, &Theme::changed);

    const auto announce = [this](const QString& group, const QString& key, uint value) {
        QMetaObject::invokeMethod(m_portal, [=, this] { m_portal->announce(group, key, value); });
    };
    // Other settings pass by unnoticed.
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
    announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    QVERIFY(changed.wait(3000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(theme.dark(), true);
    QCOMPARE(theme.accent(), QColor(0x71, 0x84, 0xF8));

    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    QVERIFY(changed.wait(3000));
    QCOMPARE(theme.dark(), false);
    QCOMPARE(theme.accent(), QColor(0x34, 0x51, 0xF6));
}

void ThemeTest::fontsLoadByFamilyAndWeight()
{
    QVERIFY(Theme::loadFonts());
    QVERIFY(QFontDatabase::families().contains(Theme::fontFamily()));
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        const QFontInfo info(Theme::font(13, weight));
        QCOMPARE(info.family(), Theme::fontFamily());
        QCOMPARE(info.weight(), int(weight));
        QCOMPARE(info.pixelSize(), 13);
    }
}

// The faces' pages go out of the process once registered and shaped with; their data is read
// again unchanged from the executable's file.
void ThemeTest::fontPagesLetGoKeepTheirData()
{
    QVERIFY(Theme::loadFonts());
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold})
        QVERIFY(
            QFontMetricsF(Theme::font(13, weight)).horizontalAdvance(QStringLiteral("Recents")) >
            0);
    const QResource regular(QStringLiteral(":/kq/fonts/IBMPlexSans-Regular.ttf"));
    QVERIFY(regular.isValid());
    const auto* data = reinterpret_cast<const char*>(regular.data());
    const QByteArray before(data, regular.size()); // reads every page
    QVERIFY(pagesMapped(data, regular.size()) > 2);

    QVERIFY(Theme::releaseFontPages() > 0);
    // The pages at the ends may hold other data too and stay.
    QVERIFY(pagesMapped(data, regular.size()) <= 2);
    QCOMPARE(QByteArray(data, regular.size()), before);
    const QFontInfo info(Theme::font(15, QFont::Medium));
    QCOMPARE(info.family(), Theme::fontFamily());
    QVERIFY(
        QFontMetricsF(Theme::font(15, QFont::Medium)).horizontalAdvance(QStringLiteral("Queues")) >
        0);
}

// The settings portal as a program of its own, reporting the scheme given, for the bus to start
// when it is called.
int servePortal(uint scheme)
{
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::ActivationBus, QStringLiteral("portal"));
    FakePortal portal(bus, scheme);
    if (!bus.registerObject(portalPath, &portal, QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(portalService))
        return 1;
    return QCoreApplication::exec();
}

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--portal") == 0) {
        QCoreApplication app(argc, argv);
        return servePortal(uint(QByteArray(argv[2]).toUInt()));
    }
    QGuiApplication app(argc, argv);
    ThemeTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "ThemeTest.moc"
