/*
 * Decides the app's life around its windows. finishLaunching places or removes the tray item,
 * takes quitting away from Qt and starts watching the tray. When the last window closes, the app
 * quits only if the setting is off or no tray shows the item. When the tray stops showing the item
 * and no window but the panel is visible, the main window opens so the app never vanishes.
 */
#include "AppDelegate.h"

#include "TrayController.h"
#include "data/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace kq {

AppDelegate::AppDelegate(TrayController& tray, WindowActions& windows, QObject* parent)
    : QObject(parent), m_tray(tray), m_windows(windows)
{}

void AppDelegate::finishLaunching(QQuickWindow* drawnFirst)
{
    // Both the first frame and the one-second timer call placeTrayItem, whichever comes first;
    // install returns at once when an item exists, so the later call adds none.
    if (TrayController::isEnabled() && drawnFirst && drawnFirst->isVisible()) {
        // A window not drawn within a second does not hold the item back either.
        connect(drawnFirst, &QQuickWindow::frameSwapped, this, &AppDelegate::placeTrayItem,
                Qt::SingleShotConnection);
        QTimer::singleShot(std::chrono::seconds(1), this, &AppDelegate::placeTrayItem);
    } else {
        placeTrayItem();
    }
    // With Qt's own quit left on, closing the last window would end the app even while the tray
    // keeps it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed);
    // The tray going away (a desktop shell restarting without one) must not leave the app
    // running with nothing on screen.
    connect(&m_tray, &TrayController::shownChanged, this, &AppDelegate::trayShownChanged);
}

void AppDelegate::placeTrayItem()
{
    if (TrayController::isEnabled())
        m_tray.install();
    else
        m_tray.remove();
}

bool AppDelegate::shouldQuitAfterLastWindowClosed() const
{
    return !TrayController::isEnabled() || !m_tray.isShown();
}

void AppDelegate::reopen()
{
    m_tray.closePanel();
    m_windows.open(WindowActions::Window::Main);
}

void AppDelegate::lastWindowClosed()
{
    if (shouldQuitAfterLastWindowClosed()) {
        log(QStringLiteral("app"), QStringLiteral("last window closed without a tray: quitting"));
        QCoreApplication::quit();
    }
}

void AppDelegate::trayShownChanged()
{
    // m_trayShown starts false, so only a shown-to-hidden change goes on: true then false gives
    // wasShown true and m_trayShown false.
    const bool wasShown = std::exchange(m_trayShown, m_tray.isShown());
    if (!wasShown || m_trayShown)
        return;
    const auto windows = QGuiApplication::topLevelWindows();
    const bool shown = std::any_of(windows.cbegin(), windows.cend(), [this](QWindow* w) {
        // The panel does not count, since it is closed on the next line and cannot keep the app on
        // screen.
        return w->isVisible() && w != m_tray.panel();
    });
    m_tray.closePanel();
    if (!shown) {
        log(QStringLiteral("app"), QStringLiteral("the system tray went away: showing the window"));
        m_windows.open(WindowActions::Window::Main);
    }
}

} // namespace kq
