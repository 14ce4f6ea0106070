#pragma once

#include "telephony/WindowActions.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QKeySequence;
class QPlatformMenu;
class QPlatformMenuItem;
class QPlatformSystemTrayIcon;
class QQmlEngine;

namespace kq {

class Theme;

// Whether the desktop has a tray to hold the item, asked of its StatusNotifierWatcher on the
// app's own session bus connection and kept: the answer follows the watcher leaving and coming
// back and its host registering. One per process, main thread.
class TrayHost : public QObject {
    Q_OBJECT

public:
    static TrayHost& instance();

    // The answer so far; none until one came.
    std::optional<bool> known() const { return m_known; }
    // The answer, waiting for it on the bus when none came yet.
    bool available();

public slots:
    // Asks without waiting; `changed` tells the answer. Once in flight, asking again adds
    // nothing.
    void ask();

signals:
    // The answer came or changed.
    void changed();

private:
    TrayHost();
    void watch();
    void take(bool available);

    std::optional<bool> m_known;
    bool m_asking = false;
    bool m_watching = false;
};

// The app's item in the system tray and the panel it opens: one monochrome icon following the
// desktop's light or dark look, a frameless panel window beside it (a click toggles it, losing
// focus closes it), and a right-click menu with the panel's foot rows. Main thread.
//
// The item is the platform's own (a StatusNotifierItem with its menu over the session bus where
// the desktop has such a tray), driven directly rather than through a widget: the app is a
// QGuiApplication and never loads Qt Widgets.
class TrayController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool installed READ isInstalled NOTIFY installedChanged)
    Q_PROPERTY(bool panelShown READ isPanelShown NOTIFY panelShownChanged)

public:
    // Whether closing the main window keeps the app in the tray: true unless the setting holds
    // the text "false" (or a false Boolean). Read afresh at every use.
    static inline const QString settingKey = QStringLiteral("mac.menuBar");
    static bool isEnabled();
    static void setEnabled(bool enabled);
    // A tray is there to hold the item (TrayHost's answer, waited for when none came yet).
    static bool isAvailable();

    // The panel is the window the engine makes from `panelUrl`, given this controller as its
    // `tray` property; `windows` opens the app's windows (not owned); the icon follows
    // `theme`'s light or dark look.
    TrayController(QQmlEngine& engine, QUrl panelUrl, WindowActions* windows, Theme& theme,
                   QObject* parent = nullptr);
    ~TrayController() override;

    bool isInstalled() const { return m_item != nullptr; }
    QQuickWindow* panel() const { return m_panel; }
    bool isPanelShown() const;

    // Installing twice leaves one item; removing closes the panel first.
    void install();
    void remove();
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void showPanel();
    Q_INVOKABLE void closePanel();

    // The panel's foot rows and its call card; each closes the panel first.
    Q_INVOKABLE void openMainWindow();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openCallWindow();
    Q_INVOKABLE void quit();

signals:
    void installedChanged();
    void panelShownChanged();

private:
    void updateIcon();
    void makeMenu();
    void addMenuRow(const QString& text, const QKeySequence& shortcut,
                    void (TrayController::*slot)());
    // Takes the item off the bus and lets go of it and its menu.
    void dropItem();
    void makePanel();
    void placePanel();

    QQmlEngine& m_engine;
    QUrl m_panelUrl;
    WindowActions* m_windows;
    Theme& m_theme;
    std::unique_ptr<QPlatformSystemTrayIcon> m_item;
    // The menu holds its rows without owning them.
    std::unique_ptr<QPlatformMenu> m_menu;
    std::vector<std::unique_ptr<QPlatformMenuItem>> m_menuRows;
    QPointer<QQuickWindow> m_panel;
    // How often the panel, shown, still takes back the focus it lost to no window.
    static constexpr int maxRefocuses = 3;
    int m_refocusesLeft = 0;
};

} // namespace kq
