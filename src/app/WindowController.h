#pragma once

#include "telephony/WindowActions.h"

#include <QObject>
#include <QString>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kq {

class AppDelegate;

// The application's windows, known by their object names "main", "call" and "settings" among
// what the engine loaded (the call and settings windows once the main window made them). Everything
// that opens, closes or flashes a window goes through here.
class WindowController : public QObject, public WindowActions {
    Q_OBJECT
public:
    explicit WindowController(QQmlApplicationEngine& engine, QObject* parent = nullptr);

    // Decides whether the app would quit with its last window; without one it would.
    void setDelegate(const AppDelegate* delegate) { m_delegate = delegate; }

    static QString name(Window window);
    // That window once made; null while there is none (or while it is still being made).
    QQuickWindow* find(Window window) const;
    // That window, made now by the main window if it was not yet (the settings and call windows
    // are made on first use); null when there is no main window to make it.
    QQuickWindow* findOrCreate(Window window);

    // Shows that window, made first if need be. The call window is made in the background the
    // first time (see Main.qml's makeLater): it shows once made, unless dismissed meanwhile.
    void open(Window window) override;
    // Opens the settings window at one of its sections ("contacts").
    void openSettingsAt(const QString& section);
    void dismiss(Window window) override;
    bool isShown(Window window) const override;
    void alert() override;

private:
    // Whether any top-level window (not a tooltip or popup) is on screen.
    bool anyVisible() const;
    // The main window, which makes the others; null while there is none.
    QObject* mainRoot() const;
    // Asks the main window to make the call window in the background; false when it cannot.
    bool makeCallWindowLater();
    // The main window made that window (its windowMade signal).
    Q_SLOT void windowMade(const QString& name);

    QQmlApplicationEngine& m_engine;
    const AppDelegate* m_delegate = nullptr;
    // The call window is being made to be opened, and alerted once shown.
    bool m_callWanted = false;
    bool m_callAlert = false;
};

} // namespace kq
