#pragma once

#include "telephony/WindowActions.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <memory>

class QQmlEngine;

namespace kq {

class StatusNotifierItem;

// The app's item in the system tray and the panel it opens: the app's mark as its icon, which
// reads on dark and light panels alike, a frameless panel window beside it (a click toggles it,
// losing focus closes it), and a right-click menu with the panel's foot rows. Main thread.
//
// The item is our own StatusNotifierItem on the session bus (the protocol of the desktops'
// trays), installed while the user keeps the app in the tray: it shows whenever a tray host is
// there, one started after the app included, and goes when the host goes. The app stays a
// QGuiApplication and never loads Qt Widgets.
class TrayController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool installed READ isInstalled NOTIFY installedChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(bool panelShown READ isPanelShown NOTIFY panelShownChanged)

public:
    // Whether closing the main window keeps the app in the tray: true unless the setting holds
    // the text "false" (or a false Boolean). Read afresh at every use.
    static inline const QString settingKey = QStringLiteral("mac.menuBar");
    static bool isEnabled();
    static void setEnabled(bool enabled);

    // The panel is the window the engine makes from `panelUrl`, given this controller as its
    // `tray` property; `windows` opens the app's windows (not owned).
    TrayController(QQmlEngine& engine, QUrl panelUrl, WindowActions* windows,
                   QObject* parent = nullptr);
    ~TrayController() override;

    // The item is on the bus, waiting for a tray or shown in one.
    bool isInstalled() const { return m_item != nullptr; }
    // A tray shows the item now.
    bool isShown() const;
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
    void shownChanged();
    void panelShownChanged();

private:
    // The panel beside `at`, where the tray says the click was (null: it did not say).
    void toggleAt(QPoint at);
    void showPanelAt(QPoint at);
    void makePanel();
    void placePanel(QPoint at);

    QQmlEngine& m_engine;
    QUrl m_panelUrl;
    WindowActions* m_windows;
    std::unique_ptr<StatusNotifierItem> m_item;
    QPointer<QQuickWindow> m_panel;
    // How often the panel, shown, still takes back the focus it lost to no window.
    static constexpr int maxRefocuses = 3;
    int m_refocusesLeft = 0;
    // The window the window manager called active as the panel was shown, for the log.
    QString m_activeBefore;
};

} // namespace kq
