#include "TrayController.h"

#include "XFocus.h"
#include "data/Log.h"
#include "data/Settings.h"
#include "platform/StatusNotifierItem.h"
#include "platform/TrayHost.h"

#include <QCoreApplication>
#include <QCursor>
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

namespace kq {

namespace {

// The app's mark (the phone on its tile) at the sizes trays ask for. Its own colours read on
// a dark panel and on a light one alike: a panel's colour need not follow the app's look, so
// a glyph of one colour tinted for that look can vanish into it.
QIcon markIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/kq/net.palvox.kq.svg"));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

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

TrayController::TrayController(QQmlEngine& engine, QUrl panelUrl, WindowActions* windows,
                               QObject* parent)
    : QObject(parent), m_engine(engine), m_panelUrl(std::move(panelUrl)), m_windows(windows)
{}

TrayController::~TrayController()
{
    m_item.reset();
    delete m_panel;
}

bool TrayController::isShown() const
{
    return m_item && m_item->isShown();
}

bool TrayController::isPanelShown() const
{
    return m_panel && m_panel->isVisible();
}

void TrayController::install()
{
    if (m_item)
        return;
    // The right-click menu repeats the panel's foot rows.
    m_item = std::make_unique<StatusNotifierItem>(
        TrayHost::instance(), QStringLiteral("palvox-kq"), QStringLiteral("palvox KQ"),
        QList<StatusNotifierItem::MenuRow>{
            {tr("Open palvox KQ"), QKeySequence(QStringLiteral("Ctrl+O"))},
            {tr("Settings…"), QKeySequence(QStringLiteral("Ctrl+,"))},
            {},
            {tr("Quit palvox KQ"), QKeySequence(QStringLiteral("Ctrl+Q"))},
        });
    connect(m_item.get(), &StatusNotifierItem::menuRowTriggered, this, [this](int row) {
        static constexpr void (TrayController::*rows[])() = {&TrayController::openMainWindow,
                                                             &TrayController::openSettings, nullptr,
                                                             &TrayController::quit};
        if (row >= 0 && row < int(std::size(rows)) && rows[row])
            (this->*rows[row])();
    });
    connect(m_item.get(), &StatusNotifierItem::activated, this, &TrayController::toggleAt);
    // A tray without menus of its own asks for one: the panel holds the same rows.
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, this,
            &TrayController::showPanelAt);
    connect(m_item.get(), &StatusNotifierItem::shownChanged, this, [this] {
        log(QStringLiteral("app"), m_item->isShown()
                                       ? QStringLiteral("the system tray shows the app's item")
                                       : QStringLiteral("no system tray shows the app's item"));
        // Nothing to open the panel from any more.
        if (!m_item->isShown())
            closePanel();
        emit shownChanged();
    });
    m_item->setIcon(markIcon());
    emit installedChanged();
    if (m_item->isShown())
        emit shownChanged();
}

void TrayController::remove()
{
    closePanel();
    if (!m_item)
        return;
    const bool wasShown = m_item->isShown();
    m_item.reset();
    // The next install brings a fresh panel.
    delete m_panel;
    emit installedChanged();
    if (wasShown)
        emit shownChanged();
}

void TrayController::toggle()
{
    toggleAt({});
}

void TrayController::toggleAt(QPoint at)
{
    if (!m_item)
        return;
    if (isPanelShown())
        closePanel();
    else
        showPanelAt(at);
}

void TrayController::showPanel()
{
    showPanelAt({});
}

void TrayController::showPanelAt(QPoint at)
{
    if (!m_item)
        return;
    if (!m_panel)
        makePanel();
    if (!m_panel)
        return;
    placePanel(at);
    m_refocusesLeft = maxRefocuses;
    m_activeBefore = xFocus::ask(m_panel->winId()).active;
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

void TrayController::makePanel()
{
    if (m_panel)
        return;
    QQmlComponent component(&m_engine, m_panelUrl);
    // (Qt crashes when asked to make an object of a component that did not load.)
    QObject* made = component.isReady() ? component.createWithInitialProperties(
                                              {{QStringLiteral("tray"), QVariant::fromValue(this)}})
                                        : nullptr;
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
    // A panel that loses the focus closes, as a popup does: to another window on screen, ours
    // or another program's, where the person went. Focus that went to no window a person sees
    // was taken by no one, and the panel stays as the person left it: on a loaded desktop the
    // window manager can drop the focus to the root, park it on its own window or leave it on a
    // window that has gone, just after the panel took it (openbox, behind with the main window
    // that unmapped just before, finds no window to fall back on), and an app slow to read its
    // focus events sees the panel inactive for longer than Qt waits for the next FocusIn. Then
    // the panel takes the focus back, a few times at most for one showing (a window manager
    // that keeps dropping it is not fought for ever; the panel stays shown regardless). The
    // log says where the focus went, and which window the window manager called active before
    // and after.
    connect(window, &QWindow::activeChanged, this, [this] {
        if (!m_panel || m_panel->isActive() || !m_panel->isVisible())
            return;
        const QWindow* focused = QGuiApplication::focusWindow();
        const xFocus::Answer where = xFocus::ask(m_panel->winId());
        const bool takenByNobody =
            (!focused || !focused->isVisible()) && where.holder != xFocus::Holder::Other;
        const bool takeBack = takenByNobody && m_refocusesLeft > 0;
        log(QStringLiteral("app"),
            QStringLiteral("the tray panel lost the focus to %1 (active window %2, before the "
                           "panel showed %3): %4")
                .arg(focused ? QStringLiteral("the app's window '%1'").arg(focused->objectName())
                             : where.focus,
                     where.active, m_activeBefore,
                     !takenByNobody ? QStringLiteral("closing it")
                     : takeBack     ? QStringLiteral("taking it back")
                                    : QStringLiteral("leaving it shown")),
            LogLevel::Info);
        if (!takenByNobody) {
            closePanel();
        } else if (takeBack) {
            --m_refocusesLeft;
            m_panel->requestActivate();
        }
    });
    connect(window, &QWindow::visibleChanged, this, &TrayController::panelShownChanged);
}

void TrayController::placePanel(QPoint at)
{
    const QSize size = m_panel->size();
    // Trays say where the click was, or nothing: then the pointer that clicked is the best
    // guess, else the top right corner.
    QPoint anchor = at;
    QScreen* screen = anchor.isNull() ? nullptr : QGuiApplication::screenAt(anchor);
    if (!screen) {
        anchor = QCursor::pos();
        screen = QGuiApplication::screenAt(anchor);
    }
    const bool anchored = screen != nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QPoint place = anchored ? QPoint(anchor.x() - size.width() / 2, anchor.y() + 4)
                            : QPoint(area.right() - size.width() - 8, area.top() + 8);
    // A tray at the bottom of the screen opens the panel upwards.
    if (anchored && place.y() + size.height() > area.bottom())
        place.setY(anchor.y() - size.height() - 4);
    place.setX(std::clamp(place.x(), area.left() + 8,
                          std::max(area.left() + 8, area.right() - size.width() - 8)));
    place.setY(std::clamp(place.y(), area.top() + 8,
                          std::max(area.top() + 8, area.bottom() - size.height() - 8)));
    m_panel->setPosition(place);
}

} // namespace kq
