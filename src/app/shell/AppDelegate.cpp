#include "AppDelegate.h"

#include "TrayController.h"
#include "data/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

namespace kq {

AppDelegate::AppDelegate(TrayController& tray, WindowActions& windows, QObject* parent)
    : QObject(parent), m_tray(tray), m_windows(windows)
{}

void AppDelegate::finishLaunching(QQuickWindow* drawnFirst)
{
    if (TrayController::isEnabled()) {
        // Asked now, so that the answer is on its way while the window draws.
        TrayHost::instance().ask();
        if (drawnFirst && drawnFirst->isVisible()) {
            // A window not drawn within a second does not hold the item back either.
            connect(drawnFirst, &QQuickWindow::frameSwapped, this, &AppDelegate::placeTrayItem,
                    Qt::SingleShotConnection);
            QTimer::singleShot(std::chrono::seconds(1), this, &AppDelegate::placeTrayItem);
        } else {
            placeTrayItem();
        }
    } else {
        m_tray.remove();
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed);
    // The tray's host going away (a desktop shell restarting without one) must not leave the
    // app running with nothing on screen.
    m_trayWatcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_trayWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &AppDelegate::trayLost);
}

void AppDelegate::placeTrayItem()
{
    TrayHost& host = TrayHost::instance();
    if (!host.known()) {
        connect(&host, &TrayHost::changed, this, &AppDelegate::placeTrayItem,
                Qt::SingleShotConnection);
        return;
    }
    if (TrayController::isEnabled() && *host.known())
        m_tray.install();
    else
        m_tray.remove();
}

bool AppDelegate::shouldQuitAfterLastWindowClosed()
{
    return !TrayController::isEnabled() || !TrayController::isAvailable();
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

void AppDelegate::trayLost()
{
    const auto windows = QGuiApplication::topLevelWindows();
    const bool shown = std::any_of(windows.cbegin(), windows.cend(), [this](QWindow* w) {
        return w->isVisible() && w != m_tray.panel();
    });
    m_tray.closePanel();
    if (!shown) {
        log(QStringLiteral("app"), QStringLiteral("the system tray went away: showing the window"));
        m_windows.open(WindowActions::Window::Main);
    }
}

} // namespace kq
