#include "AppPreferences.h"

#include "TrayController.h"

namespace kq {

AppPreferences::AppPreferences(TrayController* tray, Autostart autostart, QObject* parent)
    : QObject(parent), m_tray(tray), m_autostart(std::move(autostart))
{
    refresh();
}

void AppPreferences::setKeepInTray(bool keep)
{
    TrayController::setEnabled(keep);
    const bool stored = TrayController::isEnabled();
    if (m_tray) {
        if (stored && TrayController::isAvailable())
            m_tray->install();
        else
            m_tray->remove();
    }
    if (stored == m_keepInTray)
        return;
    m_keepInTray = stored;
    emit keepInTrayChanged();
}

void AppPreferences::refresh()
{
    if (const bool keep = TrayController::isEnabled(); keep != m_keepInTray) {
        m_keepInTray = keep;
        emit keepInTrayChanged();
    }
    if (const bool available = TrayController::isAvailable(); available != m_trayAvailable) {
        m_trayAvailable = available;
        emit trayAvailableChanged();
    }
    setOpenAtLoginValue(m_autostart.isEnabled());
    setLoginError({});
}

void AppPreferences::setOpenAtLogin(bool open)
{
    const std::optional<QString> failure = m_autostart.setEnabled(open);
    setLoginError(failure.value_or(QString()));
    setOpenAtLoginValue(m_autostart.isEnabled());
}

void AppPreferences::setOpenAtLoginValue(bool open)
{
    if (open == m_openAtLogin)
        return;
    m_openAtLogin = open;
    emit openAtLoginChanged();
}

void AppPreferences::setLoginError(const QString& error)
{
    if (error == m_loginError)
        return;
    m_loginError = error;
    emit loginErrorChanged();
}

} // namespace kq
