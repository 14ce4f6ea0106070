/*
 * Keeps the settings' tray and login switches in step with what is stored. keepInTray reads the
 * tray setting, trayAvailable follows the tray host's answers, and openAtLogin mirrors the
 * autostart entry with the text of a failed attempt. Each property emits its signal only on a real
 * change.
 */
#include "AppPreferences.h"

#include "TrayController.h"
#include "platform/TrayHost.h"

namespace kq {

AppPreferences::AppPreferences(TrayController* tray, Autostart autostart, QObject* parent)
    : QObject(parent), m_tray(tray), m_autostart(std::move(autostart))
{
    // The tray's presence comes over the bus; the switch follows it without waiting for it.
    connect(&TrayHost::instance(), &TrayHost::changed, this, &AppPreferences::takeTrayHost);
    refresh();
}

void AppPreferences::takeTrayHost()
{
    const std::optional<bool> known = TrayHost::instance().known();
    // With no answer yet, the host is asked; its answer arrives later through the changed signal
    // connected in the constructor.
    if (!known) {
        TrayHost::instance().ask();
    } else if (*known != m_trayAvailable) {
        m_trayAvailable = *known;
        emit trayAvailableChanged();
    }
}

void AppPreferences::setKeepInTray(bool keep)
{
    TrayController::setEnabled(keep);
    // The switch takes the value read back from settings, not the one requested, so it shows what
    // was actually stored.
    const bool stored = TrayController::isEnabled();
    // The item waits on the bus for a tray when none is there yet.
    if (m_tray) {
        if (stored)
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
    takeTrayHost();
    setOpenAtLoginValue(m_autostart.isEnabled());
    setLoginError({});
}

void AppPreferences::setOpenAtLogin(bool open)
{
    const std::optional<QString> failure = m_autostart.setEnabled(open);
    // A success gives no failure, and value_or turns that into an empty text, clearing any earlier
    // error.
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
