#include "AppDelegate.h"

#include "TrayController.h"
#include "data/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QWindow>

namespace kq {

AppDelegate::AppDelegate(TrayController& tray, WindowActions& windows, QObject* parent)
    : QObject(parent), m_tray(tray), m_windows(windows)
{}

void AppDelegate::finishLaunching()
{
    if (TrayController::isEnabled() && TrayController::isAvailable())
        m_tray.install();
    else
        m_tray.remove();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed);
    // The tray's host going away (a desktop shell restarting without one) must not leave the
    // app running with nothing on screen.
    m_trayWatcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_trayWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &AppDelegate::trayLost);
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
