#pragma once

#include "platform/Autostart.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace kq {

class TrayController;

// The app's own preferences as the settings show them: keeping the app in the system tray
// (applied to the tray item at once) and opening at login (the autostart entry, as it is on
// disk after each attempt, with the reason of a failed one). Main thread.
class AppPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keepInTray READ keepInTray WRITE setKeepInTray NOTIFY keepInTrayChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY openAtLoginChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginErrorChanged)

public:
    // `tray` may be null (no item to install or remove).
    AppPreferences(TrayController* tray, Autostart autostart, QObject* parent = nullptr);

    // The item the tray switch installs and removes; may be given after construction.
    void setTray(TrayController* tray) { m_tray = tray; }

    bool keepInTray() const { return m_keepInTray; }
    void setKeepInTray(bool keep);
    bool trayAvailable() const { return m_trayAvailable; }
    bool openAtLogin() const { return m_openAtLogin; }
    QString loginError() const { return m_loginError; }

    // Reads everything again (the section does when it is shown) and forgets an old failure.
    Q_INVOKABLE void refresh();
    // Writes or removes the autostart entry; the switch then shows what is on disk.
    Q_INVOKABLE void setOpenAtLogin(bool open);

signals:
    void keepInTrayChanged();
    void trayAvailableChanged();
    void openAtLoginChanged();
    void loginErrorChanged();

private:
    // Shows the tray host's answer, asking for one when none came yet.
    void takeTrayHost();
    void setOpenAtLoginValue(bool open);
    void setLoginError(const QString& error);

    QPointer<TrayController> m_tray;
    Autostart m_autostart;
    bool m_keepInTray = true;
    bool m_trayAvailable = false;
    bool m_openAtLogin = false;
    QString m_loginError;
};

} // namespace kq
