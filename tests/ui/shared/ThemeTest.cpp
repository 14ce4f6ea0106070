#include "Theme.h"
#include "Appearance.h"
#include "fakes/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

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
    void followsTheChangeSignal();
    void fontsLoadByFamilyAndWeight();
    void fontPagesLetGoKeepTheirData();

private:
    // A private bus, optionally with a portal reporting `scheme`.
    void startBus(std::optional<uint> scheme);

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
    QTest::qWait(50);
    QCOMPARE(appearance.dark(), dark);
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

QTEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
