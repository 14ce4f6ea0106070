#pragma once

#include "telephony/WindowActions.h"

#include <QObject>

class QDBusServiceWatcher;

namespace kq {

class TrayController;

// What the app does around its windows: the tray item at launch, whether closing the last
// window quits, what a second launch does, and that the app never hides into nothing when the
// tray goes away. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    AppDelegate(TrayController& tray, WindowActions& windows, QObject* parent = nullptr);

    // Installs the tray item when the setting keeps it, removes it otherwise, and takes over
    // the decision to quit when the last window closes.
    void finishLaunching();
    // Quit with the last window exactly when the tray keeps nothing: the setting is off or no
    // tray is there. Read at the moment of the question.
    static bool shouldQuitAfterLastWindowClosed();
    // A second launch: the panel closes and the main window comes to the front.
    void reopen();

private:
    void lastWindowClosed();
    void trayLost();

    TrayController& m_tray;
    WindowActions& m_windows;
    QDBusServiceWatcher* m_trayWatcher = nullptr;
};

} // namespace kq
