#include "TrayController.h"

#include "Icon.h"
#include "Theme.h"
#include "data/Log.h"
#include "data/Settings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSvgRenderer>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformmenu.h>
#include <qpa/qplatformsystemtrayicon.h>
#include <qpa/qplatformtheme.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace kq {

namespace {

// The mark drawn in one colour at the sizes trays ask for.
QIcon monochromeIcon(const QColor& colour)
{
    QByteArray svg = Icon::svg(QStringLiteral("phone"));
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The platform's tray item for this desktop, or null where it has no tray to hold one.
std::unique_ptr<QPlatformSystemTrayIcon> makePlatformItem()
{
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    return std::unique_ptr<QPlatformSystemTrayIcon>(theme ? theme->createPlatformSystemTrayIcon()
                                                          : nullptr);
}

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The watcher's own answer to whether a host shows its items; a bus without a watcher starts
// none for the question.
QDBusMessage hostQuestion()
{
    QDBusMessage question = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question.setArguments({watcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    question.setAutoStartService(false);
    return question;
}

bool hostAnswer(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// Whether the X server's input focus is on no other window than `own`: on none, on the root
// window (or the root under the pointer), on the window manager's own check window, where a
// window manager parks the focus when it has no window to give it, or back on `own` already.
// False off X11.
bool xFocusOnNoOtherWindow(WId own)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    auto* focusReply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!focusReply)
        return false;
    const xcb_window_t focus = focusReply->focus;
    std::free(focusReply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == own)
        return true;
    static constexpr char checkName[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atomReply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, true, sizeof checkName - 1, checkName), nullptr);
    const xcb_atom_t check = atomReply ? atomReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atomReply);
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem;
         xcb_screen_next(&roots)) {
        const xcb_window_t root = roots.data->root;
        if (focus == root)
            return true;
        if (check == XCB_ATOM_NONE)
            continue;
        auto* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, false, root, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool parked = property && xcb_get_property_value_length(property) >= 4 &&
                            *static_cast<xcb_window_t*>(xcb_get_property_value(property)) == focus;
        std::free(property);
        if (parked)
            return true;
    }
    return false;
}

} // namespace

TrayHost& TrayHost::instance()
{
    static TrayHost* host = new TrayHost;
    return *host;
}

TrayHost::TrayHost()
{
    moveToThread(QCoreApplication::instance()->thread());
}

bool TrayHost::available()
{
    if (!m_known) {
        watch();
        take(hostAnswer(QDBusConnection::sessionBus().call(hostQuestion(), QDBus::Block, 5000)));
    }
    return *m_known;
}

void TrayHost::ask()
{
    if (m_asking)
        return;
    watch();
    m_asking = true;
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(hostQuestion()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                m_asking = false;
                take(hostAnswer(call->reply()));
            });
}

void TrayHost::watch()
{
    if (std::exchange(m_watching, true))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* owner = new QDBusServiceWatcher(watcherService, bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceUnregistered, this, [this] { take(false); });
    connect(owner, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::ask);
    // Heard from any sender: naming the watcher's service would have the bus asked for its
    // owner first, which the start-up (this runs before the first frame) would wait for. The
    // signal only makes this ask the watcher again.
    bus.connect(QString(), QStringLiteral("/StatusNotifierWatcher"), watcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(ask()));
}

void TrayHost::take(bool available)
{
    const bool news = m_known != available;
    m_known = available;
    if (news)
        emit changed();
}

bool TrayController::isEnabled()
{
    // On unless "false" is stored: INI files give text back, a Boolean comes only from a value
    // set in this process.
    Settings settings;
    settings.carryOver(settingKey);
    return settings.boolean(settingKey, true);
}

void TrayController::setEnabled(bool enabled)
{
    Settings().setValue(settingKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

bool TrayController::isAvailable()
{
    return TrayHost::instance().available();
}

TrayController::TrayController(QQmlEngine& engine, QUrl panelUrl, WindowActions* windows,
                               Theme& theme, QObject* parent)
    : QObject(parent), m_engine(engine), m_panelUrl(std::move(panelUrl)), m_windows(windows),
      m_theme(theme)
{
    connect(&m_theme, &Theme::changed, this, &TrayController::updateIcon);
}

TrayController::~TrayController()
{
    dropItem();
    delete m_panel;
}

bool TrayController::isPanelShown() const
{
    return m_panel && m_panel->isVisible();
}

void TrayController::install()
{
    if (m_item)
        return;
    m_item = makePlatformItem();
    if (!m_item) {
        log(QStringLiteral("app"), QStringLiteral("this desktop has no tray for the app's item"),
            LogLevel::Info);
        return;
    }
    // The panel is made when it is first shown.
    m_item->init();
    connect(m_item.get(), &QPlatformSystemTrayIcon::activated, this,
            [this](QPlatformSystemTrayIcon::ActivationReason reason) {
                if (reason == QPlatformSystemTrayIcon::Trigger ||
                    reason == QPlatformSystemTrayIcon::DoubleClick)
                    toggle();
            });
    makeMenu();
    updateIcon();
    m_item->updateToolTip(QStringLiteral("palvox KQ"));
    emit installedChanged();
}

void TrayController::makeMenu()
{
    // The right-click menu repeats the panel's foot rows.
    m_menu.reset(m_item->createMenu());
    if (!m_menu)
        return;
    m_menu->setText(QStringLiteral("palvox KQ"));
    addMenuRow(tr("Open palvox KQ"), QKeySequence(QStringLiteral("Ctrl+O")),
               &TrayController::openMainWindow);
    addMenuRow(tr("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")),
               &TrayController::openSettings);
    addMenuRow({}, {}, nullptr);
    addMenuRow(tr("Quit palvox KQ"), QKeySequence(QStringLiteral("Ctrl+Q")), &TrayController::quit);
    m_item->updateMenu(m_menu.get());
}

// A row that runs `slot`; without one, a separator.
void TrayController::addMenuRow(const QString& text, const QKeySequence& shortcut,
                                void (TrayController::*slot)())
{
    std::unique_ptr<QPlatformMenuItem> row(m_menu->createMenuItem());
    if (!row)
        return;
    if (slot) {
        row->setText(text);
        row->setShortcut(shortcut);
        connect(row.get(), &QPlatformMenuItem::activated, this, slot);
    } else {
        row->setIsSeparator(true);
    }
    row->setEnabled(true);
    row->setVisible(true);
    m_menu->insertMenuItem(row.get(), nullptr);
    m_menuRows.push_back(std::move(row));
}

void TrayController::remove()
{
    closePanel();
    if (!m_item)
        return;
    dropItem();
    // The next install brings a fresh panel.
    delete m_panel;
    emit installedChanged();
}

void TrayController::dropItem()
{
    if (!m_item)
        return;
    m_item->cleanup();
    m_item.reset();
    m_menu.reset();
    m_menuRows.clear();
}

void TrayController::toggle()
{
    if (!m_item)
        return;
    if (isPanelShown())
        closePanel();
    else
        showPanel();
}

void TrayController::showPanel()
{
    if (!m_item)
        return;
    if (!m_panel)
        makePanel();
    if (!m_panel)
        return;
    placePanel();
    m_refocusesLeft = maxRefocuses;
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
    emit panelShownChanged();
}

void TrayController::closePanel()
{
    if (!isPanelShown())
        return;
    m_panel->hide();
    emit panelShownChanged();
}

void TrayController::openMainWindow()
{
    closePanel();
    if (m_windows)
        m_windows->open(WindowActions::Window::Main);
}

void TrayController::openSettings()
{
    closePanel();
    if (m_windows)
        m_windows->open(WindowActions::Window::Settings);
}

void TrayController::openCallWindow()
{
    closePanel();
    if (m_windows)
        m_windows->open(WindowActions::Window::Call);
}

void TrayController::quit()
{
    closePanel();
    QCoreApplication::quit();
}

void TrayController::updateIcon()
{
    if (!m_item)
        return;
    // Light marks on a dark desktop, dark marks on a light one.
    m_item->updateIcon(
        monochromeIcon(m_theme.dark() ? QColor(0xF3, 0xF4, 0xF6) : QColor(0x1B, 0x1C, 0x20)));
}

void TrayController::makePanel()
{
    if (m_panel)
        return;
    QQmlComponent component(&m_engine, m_panelUrl);
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("tray"), QVariant::fromValue(this)}});
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        delete made;
        log(QStringLiteral("app"),
            QStringLiteral("the tray panel did not load: %1").arg(component.errorString()),
            LogLevel::Error);
        return;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    m_panel = window;
    // A panel that loses the focus closes, as a popup does: to another window, ours or
    // another program's. Focus that went to no window was taken by no one: on a loaded
    // desktop it can fall to the root for a moment just after the panel took it (openbox,
    // behind with the main window that unmapped just before, then finds no window to fall
    // back on), and an app slow to read its focus events sees the panel inactive for longer
    // than Qt waits for the next FocusIn. Then the panel stays and takes the focus back (a few
    // times at most for one showing); the focus may be back on it already.
    connect(window, &QWindow::activeChanged, this, [this] {
        if (!m_panel || m_panel->isActive() || !m_panel->isVisible())
            return;
        if (!QGuiApplication::focusWindow() && m_refocusesLeft > 0 &&
            xFocusOnNoOtherWindow(m_panel->winId())) {
            --m_refocusesLeft;
            log(QStringLiteral("app"),
                QStringLiteral("the tray panel lost the focus to no window; taking it back"),
                LogLevel::Info);
            m_panel->requestActivate();
            return;
        }
        closePanel();
    });
    connect(window, &QWindow::visibleChanged, this, &TrayController::panelShownChanged);
}

void TrayController::placePanel()
{
    const QSize size = m_panel->size();
    QRect anchor = m_item ? m_item->geometry() : QRect();
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!anchor.isValid()) {
        // Trays that speak over the bus give no geometry: the pointer that clicked is the
        // best guess, else the top right corner.
        const QPoint pointer = QCursor::pos();
        screen = QGuiApplication::screenAt(pointer);
        if (screen)
            anchor = QRect(pointer, QSize(1, 1));
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QPoint at = anchor.isValid()
                    ? QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 4)
                    : QPoint(area.right() - size.width() - 8, area.top() + 8);
    // A tray at the bottom of the screen opens the panel upwards.
    if (anchor.isValid() && at.y() + size.height() > area.bottom())
        at.setY(anchor.top() - size.height() - 4);
    at.setX(std::clamp(at.x(), area.left() + 8,
                       std::max(area.left() + 8, area.right() - size.width() - 8)));
    at.setY(std::clamp(at.y(), area.top() + 8,
                       std::max(area.top() + 8, area.bottom() - size.height() - 8)));
    m_panel->setPosition(at);
}

} // namespace kq
