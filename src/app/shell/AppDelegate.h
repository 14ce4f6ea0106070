#pragma once

#include "telephony/WindowActions.h"

#include <QObject>

class QQuickWindow;

namespace kq {

class TrayController;

// What the app does around its windows: the tray item at launch, whether closing the last
// window quits, what a second launch does, and that the app never hides into nothing when the
// tray goes away. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    AppDelegate(TrayController& tray, WindowActions& windows, QObject* parent = nullptr);

    // Takes over the decision to quit when the last window closes, and installs the tray item
    // when the setting keeps it (removes it otherwise): when `drawnFirst` is given and shown,
    // once it has drawn its first frame (or for a second), so that the item's bus traffic does
    // not hold that frame up. The item then shows whenever a tray is there.
    void finishLaunching(QQuickWindow* drawnFirst = nullptr);
    // Quit with the last window exactly when the tray keeps nothing: the setting is off or no
    // tray shows the item. Read at the moment of the question.
    bool shouldQuitAfterLastWindowClosed() const;
    // A second launch: the panel closes and the main window comes to the front.
    void reopen();

private:
    void lastWindowClosed();
    void trayShownChanged();
    void placeTrayItem();

    TrayController& m_tray;
    WindowActions& m_windows;
    bool m_trayShown = false;
};

} // namespace kq
