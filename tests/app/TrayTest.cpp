#include "AppDelegate.h"
#include "AppPreferences.h"
#include "TrayController.h"
#include "data/Settings.h"
#include "fakes/FakeStatusNotifierWatcher.h"
#include "fakes/MappedLibraries.h"
#include "platform/Autostart.h"
#include "platform/TrayHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace kq;

namespace {

// The app's windows as the shell opens them.
class RecordedWindows : public WindowActions {
public:
    void open(Window window) override { opened.append(window); }
    void dismiss(Window) override {}
    bool isShown(Window window) const override { return opened.contains(window); }
    void alert() override {}
    QList<Window> opened;
};

// A tray controller with its engine and recorded windows, on the test's panel.
struct Shell {
    explicit Shell(const QUrl& panel) : tray(engine, panel, &windows) {}
    QQmlEngine engine;
    RecordedWindows windows;
    TrayController tray;
};

// Whether a test process of this binary sees a tray: the run without one sets this.
bool withoutWatcher()
{
    return qEnvironmentVariableIsSet("KQ_TRAY_TEST_WITHOUT_WATCHER");
}

// A call to the app's own item: it answers from this thread, so the reply is awaited in the
// event loop rather than blocking it.
QDBusMessage callItem(const QString& item, const QString& interface, const QString& method,
                      const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        item, QStringLiteral("/StatusNotifierItem"), interface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        finished.wait(6000);
    return watcher.reply();
}

// A property of the item as the host reads it.
QVariant itemProperty(const QString& item, const QString& name)
{
    const QDBusMessage reply =
        callItem(item, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierItem"), name});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Reads pictures sent as an a(iiay): those that hold as many pixels as their size says, from
// their ARGB32 pixels in network byte order.
QList<QImage> readPixmaps(const QDBusArgument& pixmaps)
{
    QList<QImage> images;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> pixels;
        pixmaps.endStructure();
        if (width <= 0 || pixels.size() != qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        const auto* at = reinterpret_cast<const uchar*>(pixels.constData());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, at += 4)
                image.setPixel(x, y, qRgba(at[1], at[2], at[3], at[0]));
        images << image;
    }
    pixmaps.endArray();
    return images;
}

QList<QImage> iconPixmaps(const QString& item)
{
    return readPixmaps(itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>());
}

// How many pictures the item offers the host.
int iconPixmapCount(const QString& item)
{
    return int(iconPixmaps(item).size());
}

// The largest of the item's pictures.
QImage largestIcon(const QString& item)
{
    QImage largest;
    for (const QImage& image : iconPixmaps(item))
        if (image.width() > largest.width())
            largest = image;
    return largest;
}

// The share of the icon's square that stands apart from a panel of that colour, drawn on it:
// pixels whose colour lies far from the panel's.
double standsApart(const QImage& icon, const QColor& panel)
{
    int apart = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            const double alpha = qAlpha(pixel) / 255.0;
            const auto channel = [&](int icon, int under) {
                return alpha * icon + (1 - alpha) * under - under;
            };
            const double distance =
                std::hypot(channel(qRed(pixel), panel.red()), channel(qGreen(pixel), panel.green()),
                           channel(qBlue(pixel), panel.blue()));
            if (distance >= 120)
                ++apart;
        }
    return icon.isNull() ? 0 : double(apart) / (icon.width() * icon.height());
}

// The tooltip's title, from its (sa(iiay)ss).
QString toolTipTitle(const QString& item)
{
    const auto tip = itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    tip.beginStructure();
    tip >> iconName;
    readPixmaps(tip);
    tip >> title >> text;
    tip.endStructure();
    return title;
}

// One row of the item's menu as the host lays it out over com.canonical.dbusmenu.
struct MenuRow {
    int id = 0;
    QString label; // empty for a separator
    bool separator = false;
};

QList<MenuRow> menuRows(const QString& item, const QString& path)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    message.setArguments({0, -1, QStringList()});
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        finished.wait(6000);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    const auto layout = reply.arguments().at(1).value<QDBusArgument>();
    int rootId = 0;
    QVariantMap rootProperties;
    QList<MenuRow> rows;
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const auto node = child.variant().value<QDBusArgument>();
        MenuRow row;
        QVariantMap properties;
        QVariantList grandchildren;
        node.beginStructure();
        node >> row.id >> properties >> grandchildren;
        node.endStructure();
        row.separator =
            properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
        row.label = properties.value(QStringLiteral("label")).toString();
        if (properties.value(QStringLiteral("visible"), true).toBool())
            rows.append(row);
    }
    layout.endArray();
    layout.endStructure();
    return rows;
}

// Another client of the test's X server: another program, or a window manager, moving the
// input focus.
class OtherXClient {
public:
    OtherXClient() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~OtherXClient()
    {
        if (m_checkSet)
            xcb_delete_property(m_connection, root(), atom("_NET_SUPPORTING_WM_CHECK"));
        sync();
        xcb_disconnect(m_connection);
    }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool connected() const { return !xcb_connection_has_error(m_connection); }
    xcb_window_t root() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    // A window of its own, mapped.
    xcb_window_t mappedWindow()
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root(), 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }
    // A window of its own, mapped, that `child` is moved into: a window manager's frame.
    xcb_window_t frame(xcb_window_t child)
    {
        const xcb_window_t frame = mappedWindow();
        xcb_reparent_window(m_connection, child, frame, 0, 0);
        xcb_map_window(m_connection, child);
        sync();
        return frame;
    }
    // Announces `window` as a window manager's check window, as a running one does on the root.
    void announceCheckWindow(xcb_window_t window)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root(),
                            atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &window);
        m_checkSet = true;
        sync();
    }
    // Moves the focus to `window`, then changes a property of `owner`'s: its owner's next
    // requests carry a server time after this focus change, as they do on a desktop, where
    // the window manager's own traffic keeps a client's idea of the time moving.
    void focus(xcb_window_t window, xcb_window_t owner)
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        const quint32 tick = 1;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, owner, atom("_KQ_TEST_TICK"),
                            XCB_ATOM_CARDINAL, 32, 1, &tick);
        sync();
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, qstrlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }
    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t* m_connection;
    bool m_checkSet = false;
};

void setIdentity()
{
    QCoreApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
    QCoreApplication::setApplicationName(QStringLiteral("palvox-kq-tray-test"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("palvox KQ"));
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!withoutWatcher())
            QVERIFY(m_watcher.start());
        QVERIFY(m_panelDir.isValid());
        QFile panel(m_panelDir.filePath(QStringLiteral("Panel.qml")));
        QVERIFY(panel.open(QIODevice::WriteOnly));
        panel.write("import QtQuick\n"
                    "Window { required property QtObject tray; objectName: \"panel\"\n"
                    "    width: 300; height: 200; flags: Qt.Tool | Qt.FramelessWindowHint }\n");
        panel.close();
        m_panelUrl = QUrl::fromLocalFile(panel.fileName());
    }

    void init() { Settings().remove(TrayController::settingKey); }

    void availability()
    {
        TrayHost::instance().ask();
        QTRY_COMPARE_WITH_TIMEOUT(TrayHost::instance().known(),
                                  std::optional<bool>(!withoutWatcher()), 5000);
    }

    // The setting is read in another process as the INI file gives it back: text.
    void settingReadInAnotherProcess_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "on";
        QTest::newRow("written off") << QVariant(false) << "off";
        QTest::newRow("written on") << QVariant(true) << "on";
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << "off";
        QTest::newRow("not a Boolean") << QVariant(QStringLiteral("sometimes")) << "on";
        QTest::newRow("a number") << QVariant(0) << "on";
    }
    void settingReadInAnotherProcess()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        if (stored.typeId() == QMetaType::Bool)
            TrayController::setEnabled(stored.toBool());
        else if (stored.isValid())
            Settings().setValue(TrayController::settingKey, stored);
        QCOMPARE(TrayController::isEnabled(), expected == QStringLiteral("on"));

        QProcess other;
        other.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        other.setArguments({QStringLiteral("--print-keep-in-tray")});
        other.setProgram(QCoreApplication::applicationFilePath());
        other.start();
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(QString::fromLatin1(other.readAllStandardOutput()).trimmed(), expected);
    }

    void installTwiceGivesOneItem()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        QSignalSpy registered(&m_watcher, &FakeStatusNotifierWatcher::itemRegistered);
        tray.install();
        tray.install();
        QTRY_VERIFY_WITH_TIMEOUT(registered.count() >= 1, 5000);
        QCOMPARE(m_watcher.items().size(), 1);

        // The item as the tray host sees it.
        const QString item = m_watcher.items().constFirst();
        const QDBusMessage status =
            callItem(item, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Status")});
        QCOMPARE(status.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(status.arguments().value(0).value<QDBusVariant>().variant().toString(),
                 QStringLiteral("Active"));
        // The host shows the item's tooltip and its picture, sent as pixels.
        QCOMPARE(toolTipTitle(item), QStringLiteral("palvox KQ"));
        QVERIFY(iconPixmapCount(item) > 0);

        QSignalSpy unregistered(&m_watcher, &FakeStatusNotifierWatcher::itemUnregistered);
        tray.remove();
        QTRY_VERIFY2_WITH_TIMEOUT(m_watcher.items().isEmpty(),
                                  qPrintable(m_watcher.items().join(u' ')), 5000);
        QCOMPARE(registered.count(), 1);
    }

    // The app's mark reads on the panel whatever its colour, dark or light: a panel's colour
    // need not follow the app's look.
    void iconReadsOnDarkAndLightPanels_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::newRow("dark panel") << QColor(0x2b, 0x2b, 0x2b);
        QTest::newRow("black panel") << QColor(Qt::black);
        QTest::newRow("light panel") << QColor(0xf0, 0xf0, 0xf0);
        QTest::newRow("white panel") << QColor(Qt::white);
    }
    void iconReadsOnDarkAndLightPanels()
    {
        QFETCH(QColor, panel);
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        const QImage icon = largestIcon(installed(shell.tray));
        QVERIFY(icon.width() >= 32);
        const double apart = standsApart(icon, panel);
        QVERIFY2(apart >= 0.05, qPrintable(QString::number(apart)));
    }

    // The item's right-click menu, as the host shows it from the bus: the panel's foot rows,
    // each doing what its row in the panel does.
    void menuRepeatsThePanelsFootRows()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        const QString item = installed(tray);
        const QString menuPath =
            itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QVERIFY2(menuPath.startsWith(u'/') && menuPath != QStringLiteral("/NO_DBUSMENU"),
                 qPrintable(menuPath));
        const QList<MenuRow> rows = menuRows(item, menuPath);
        QStringList labels;
        for (const MenuRow& row : rows)
            labels.append(row.separator ? QStringLiteral("-") : row.label);
        QCOMPARE(labels, QStringList({QStringLiteral("Open palvox KQ"), QStringLiteral("Settings…"),
                                      QStringLiteral("-"), QStringLiteral("Quit palvox KQ")}));

        // A click on a row, as the host sends it, with the panel open: the panel closes and
        // the row's window opens.
        struct Click {
            int row;
            WindowActions::Window opens;
        };
        for (const Click click :
             {Click{0, WindowActions::Window::Main}, Click{1, WindowActions::Window::Settings}}) {
            tray.showPanel();
            QVERIFY(tray.isPanelShown());
            const qsizetype before = shell.windows.opened.size();
            QDBusMessage event = QDBusMessage::createMethodCall(
                item, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            event.setArguments({rows.at(click.row).id, QStringLiteral("clicked"),
                                QVariant::fromValue(QDBusVariant(0)), 0U});
            QVERIFY(QDBusConnection::sessionBus().send(event));
            QTRY_COMPARE_WITH_TIMEOUT(shell.windows.opened.size(), before + 1, 5000);
            QCOMPARE(shell.windows.opened.constLast(), click.opens);
            QVERIFY(!tray.isPanelShown());
        }
        tray.remove();
    }

    // The item, its menu and its panel come without Qt Widgets.
    void noWidgetsLoaded()
    {
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        tray.install();
        tray.showPanel();
        QVERIFY(!fakes::isMapped("libQt6Widgets"));
        tray.remove();
    }

    // A click on the item (the host's Activate) toggles the panel.
    void activateTogglesThePanel()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        const QString item = installed(tray);
        const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
        QCOMPARE(callItem(item, sni, QStringLiteral("Activate"), {640, 10}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(tray.isPanelShown(), 5000);
        QVERIFY(tray.panel()->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(tray.panel()->width(), 300);
        QCOMPARE(callItem(item, sni, QStringLiteral("Activate"), {640, 10}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!tray.isPanelShown(), 5000);
        tray.remove();
    }

    // A panel file that does not load (a broken install) leaves the item without a panel; a
    // click on it does nothing.
    void panelThatDoesNotLoad()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(QUrl::fromLocalFile(m_panelDir.filePath(QStringLiteral("Missing.qml"))));
        QCOMPARE(shownPanel(shell.tray), nullptr);
        QVERIFY(!shell.tray.isPanelShown());
        shell.tray.remove();
    }

    // The panel closes when another window takes the focus, the app's own or another
    // program's; focus dropped to no window (a window manager's late fallback for a window
    // that unmapped just before the panel showed) or left on the frame round the panel is
    // taken back.
    void focusLeavesThePanel_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no window") << "none" << false;
        QTest::newRow("the root under the pointer") << "pointer root" << false;
        QTest::newRow("the root window") << "root" << false;
        QTest::newRow("the window manager's check window") << "check window" << false;
        QTest::newRow("the panel's frame") << "frame" << false;
        QTest::newRow("another program's window") << "other program" << true;
        QTest::newRow("another of the app's windows") << "own window" << true;
    }
    void focusLeavesThePanel()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        QFETCH(QString, to);
        QFETCH(bool, closes);
        OtherXClient other;
        QVERIFY(other.connected());
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        QQuickWindow* panel = shownPanel(tray);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), 5000);
        QSignalSpy activeChanges(panel, &QWindow::activeChanged);

        const xcb_window_t owner = xcb_window_t(panel->winId());
        QWindow own;
        if (to == QStringLiteral("own window")) {
            own.resize(100, 100);
            own.show();
            QVERIFY(QTest::qWaitForWindowExposed(&own));
            own.requestActivate();
        } else if (to == QStringLiteral("none")) {
            other.focus(XCB_NONE, owner);
        } else if (to == QStringLiteral("pointer root")) {
            other.focus(XCB_INPUT_FOCUS_POINTER_ROOT, owner);
        } else if (to == QStringLiteral("root")) {
            other.focus(other.root(), owner);
        } else if (to == QStringLiteral("frame")) {
            other.focus(other.frame(owner), owner);
        } else if (to == QStringLiteral("check window")) {
            const xcb_window_t check = other.mappedWindow();
            other.announceCheckWindow(check);
            other.focus(check, owner);
        } else {
            other.focus(other.mappedWindow(), owner);
        }

        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(!tray.isPanelShown(), 5000);
        } else {
            // Lost, then taken back.
            QTRY_VERIFY_WITH_TIMEOUT(activeChanges.count() >= 2 && panel->isActive(), 5000);
            QVERIFY(tray.isPanelShown());
        }
        tray.remove();
    }

    // A window manager that keeps dropping the focus to no window is not fought for ever: the
    // panel takes it back a few times, then stays shown without it, as the person left it.
    void focusDroppedAgainAndAgainLeavesThePanelShown()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        OtherXClient other;
        QVERIFY(other.connected());
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        QQuickWindow* panel = shownPanel(tray);
        QVERIFY(panel);
        const xcb_window_t owner = xcb_window_t(panel->winId());
        // Three drops taken back, and a fourth.
        for (int drop = 0; drop < 4; ++drop) {
            QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), 5000);
            QSignalSpy activeChanges(panel, &QWindow::activeChanged);
            other.focus(XCB_NONE, owner);
            QTRY_VERIFY_WITH_TIMEOUT(!activeChanges.isEmpty(), 5000);
            QVERIFY2(tray.isPanelShown(), qPrintable(QStringLiteral("drop %1").arg(drop)));
        }
        tray.remove();
    }

    // Removing with the panel open hides the panel before the item leaves the tray; after the
    // next install a new panel is made when it is first shown.
    void removeWithThePanelOpen()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        QSignalSpy registered(&m_watcher, &FakeStatusNotifierWatcher::itemRegistered);
        installAndWait(tray, registered);
        tray.showPanel();
        QVERIFY(tray.isPanelShown());
        QPointer<QQuickWindow> first = tray.panel();

        // What the panel looked like when the item left the bus: it must be hidden by then.
        // (It may also have hidden itself before, on losing focus; that is fine too.)
        // The watcher runs on its own thread: its note arrives queued, and may arrive before
        // a wait could start, so the notes are counted here on the test's thread.
        std::optional<bool> panelShownAtUnregister;
        int unregistered = 0;
        QObject noting; // ends the connection before the counters go
        connect(&m_watcher, &FakeStatusNotifierWatcher::itemUnregistered, &noting, [&] {
            ++unregistered;
            panelShownAtUnregister = !first.isNull() && first->isVisible();
        });
        tray.remove();
        QVERIFY(first.isNull() || !first->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(unregistered, 1, 10000);
        QCOMPARE(panelShownAtUnregister, std::optional<bool>(false));
        QVERIFY(!tray.isInstalled());
        QVERIFY(first.isNull());
        // Without an item there is nothing to toggle.
        tray.toggle();
        QVERIFY(!tray.isPanelShown());

        // The panel is made on first use, not by the install.
        installAndWait(tray, registered);
        QVERIFY(tray.panel() == nullptr);
        tray.showPanel();
        QVERIFY(tray.panel() != nullptr);
        tray.remove();
        QTRY_COMPARE_WITH_TIMEOUT(unregistered, 2, 10000);
        disconnect(&m_watcher, nullptr, this, nullptr);
    }

    // The settings switch installs and removes the item at once.
    void keepInTrayAppliesAtOnce()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        QTemporaryDir config;
        AppPreferences preferences(&tray, Autostart(QStringLiteral("palvox-kq"), config.path()));
        QVERIFY(preferences.keepInTray());
        QTRY_VERIFY_WITH_TIMEOUT(preferences.trayAvailable(), 5000);
        tray.install();
        tray.showPanel();
        preferences.setKeepInTray(false);
        QVERIFY(!tray.isInstalled());
        QVERIFY(!TrayController::isEnabled());
        preferences.setKeepInTray(true);
        QVERIFY(tray.isInstalled());
        tray.remove();
    }

    void openAtLoginShowsWhatIsOnDisk()
    {
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        AppPreferences preferences(nullptr, Autostart(QStringLiteral("palvox-kq"), folder));
        QVERIFY(!preferences.openAtLogin());
        preferences.setOpenAtLogin(true);
        QVERIFY(preferences.openAtLogin());
        QVERIFY(preferences.loginError().isEmpty());
        // A folder that cannot be made: the switch springs back and says why.
        QFile blocker(config.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppPreferences blocked(nullptr,
                               Autostart(QStringLiteral("palvox-kq"),
                                         blocker.fileName() + QStringLiteral("/autostart")));
        blocked.setOpenAtLogin(true);
        QVERIFY(!blocked.openAtLogin());
        QVERIFY(!blocked.loginError().isEmpty());
        blocked.refresh();
        QVERIFY(blocked.loginError().isEmpty());
    }

    // Closing the last window quits exactly when no tray keeps the app.
    void lastWindowClosed_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("quits");
        const bool tray = !withoutWatcher();
        QTest::newRow("kept in the tray") << true << !tray;
        QTest::newRow("not kept") << false << true;
    }
    void lastWindowClosed()
    {
        QFETCH(bool, keep);
        QFETCH(bool, quits);
        TrayController::setEnabled(keep);
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        RecordedWindows& windows = shell.windows;
        AppDelegate delegate(tray, windows);
        delegate.finishLaunching();
        QTRY_COMPARE_WITH_TIMEOUT(tray.isInstalled(), keep, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(tray.isShown(), keep && !withoutWatcher(), 5000);
        QCOMPARE(delegate.shouldQuitAfterLastWindowClosed(), quits);

        QQuickWindow main;
        main.setObjectName(QStringLiteral("main"));
        main.resize(200, 100);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Run the application's loop: the delegate's quit ends it with 0; otherwise the
        // last-window signal, seen after the delegate, ends it with 7.
        QObject::connect(
            qApp, &QGuiApplication::lastWindowClosed, this, [] { QCoreApplication::exit(7); },
            Qt::QueuedConnection);
        QTimer::singleShot(0, &main, [&main] { main.close(); });
        const int code = QCoreApplication::exec();
        disconnect(qApp, &QGuiApplication::lastWindowClosed, this, nullptr);
        QCOMPARE(code, quits ? 0 : 7);
        tray.remove();
    }

    // A tray that starts after the app (a panel started after it at login) shows the item, and
    // one that goes takes it away: the quit rule and the settings' switch follow what is shown,
    // and with no window left on screen the main window comes back.
    void trayComesAndGoes()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        m_watcher.stop();
        TrayHost::instance().ask();
        QTRY_COMPARE_WITH_TIMEOUT(TrayHost::instance().known(), std::optional<bool>(false), 5000);
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        AppDelegate delegate(tray, shell.windows);
        delegate.finishLaunching();
        QTemporaryDir config;
        AppPreferences preferences(&tray, Autostart(QStringLiteral("palvox-kq"), config.path()));
        QVERIFY(tray.isInstalled());
        QVERIFY(!tray.isShown());
        QVERIFY(delegate.shouldQuitAfterLastWindowClosed());
        QVERIFY(!preferences.trayAvailable());

        for (int round = 0; round < 2; ++round) {
            QVERIFY(m_watcher.start());
            QTRY_COMPARE_WITH_TIMEOUT(m_watcher.items().size(), 1, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(tray.isShown(), 5000);
            QVERIFY(!delegate.shouldQuitAfterLastWindowClosed());
            QTRY_VERIFY_WITH_TIMEOUT(preferences.trayAvailable(), 5000);

            const qsizetype opened = shell.windows.opened.size();
            m_watcher.stop();
            QTRY_VERIFY_WITH_TIMEOUT(!tray.isShown(), 5000);
            QVERIFY(delegate.shouldQuitAfterLastWindowClosed());
            QTRY_VERIFY_WITH_TIMEOUT(!preferences.trayAvailable(), 5000);
            QCOMPARE(shell.windows.opened.mid(opened),
                     QList<WindowActions::Window>({WindowActions::Window::Main}));
        }
        QVERIFY(m_watcher.start());
        tray.remove();
    }

    // The item's bus traffic waits for the main window's first frame.
    void itemAfterTheFirstFrame()
    {
        if (withoutWatcher())
            QSKIP("needs the tray");
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        AppDelegate delegate(tray, shell.windows);
        QQuickWindow main;
        main.resize(200, 100);
        main.show();
        delegate.finishLaunching(&main);
        QVERIFY(!tray.isInstalled());
        QTRY_VERIFY_WITH_TIMEOUT(tray.isInstalled(), 5000);
        tray.remove();
    }

    // A second launch closes the panel and brings the main window.
    void reopen()
    {
        Shell shell(m_panelUrl);
        TrayController& tray = shell.tray;
        RecordedWindows& windows = shell.windows;
        AppDelegate delegate(tray, windows);
        if (!withoutWatcher()) {
            tray.install();
            tray.showPanel();
        }
        delegate.reopen();
        QVERIFY(!tray.isPanelShown());
        QCOMPARE(windows.opened, QList<WindowActions::Window>({WindowActions::Window::Main}));
        // The panel's rows close it and open their window.
        tray.openSettings();
        tray.openCallWindow();
        QCOMPARE(windows.opened.mid(1),
                 QList<WindowActions::Window>(
                     {WindowActions::Window::Settings, WindowActions::Window::Call}));
        tray.remove();
    }

private:
    static void installAndWait(TrayController& tray, QSignalSpy& registered)
    {
        const qsizetype before = registered.count();
        tray.install();
        QTRY_VERIFY_WITH_TIMEOUT(registered.count() > before, 5000);
    }

    // Installs the item and shows its panel.
    QQuickWindow* shownPanel(TrayController& tray)
    {
        installed(tray);
        tray.showPanel();
        return tray.panel();
    }

    // Installs the item and gives its bus name once the tray has it.
    QString installed(TrayController& tray)
    {
        QSignalSpy registered(&m_watcher, &FakeStatusNotifierWatcher::itemRegistered);
        installAndWait(tray, registered);
        return m_watcher.items().value(0);
    }

    FakeStatusNotifierWatcher m_watcher;
    QTemporaryDir m_panelDir;
    QUrl m_panelUrl;
};

int main(int argc, char* argv[])
{
    // The other process of settingReadInAnotherProcess: reads the setting and says it.
    if (argc > 1 && qstrcmp(argv[1], "--print-keep-in-tray") == 0) {
        QCoreApplication app(argc, argv);
        setIdentity();
        std::printf("%s\n", TrayController::isEnabled() ? "on" : "off");
        return 0;
    }
    QGuiApplication app(argc, argv);
    setIdentity();
    TrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayTest.moc"
