#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

namespace kq {

class DBusMenuAdaptor;
class StatusNotifierItemAdaptor;
class TrayHost;

// An item in the desktop's system tray, spoken over the session bus as trays do
// (org.kde.StatusNotifierItem, with its menu over com.canonical.dbusmenu). It takes a bus name
// of its own and registers it with the tray's StatusNotifierWatcher whenever one is on the bus:
// at once, and again each time a watcher arrives (a panel started after the app, or restarted).
// Letting it go gives the name back, which takes the item out of the tray. One at a time per
// process (the objects' paths are fixed); main thread.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    // A row of the item's menu; one without a label is a separator.
    struct MenuRow {
        QString label;
        QKeySequence shortcut;
    };

    // `id` names the application to the tray; `title` is what the tray shows and says for it;
    // `host` tells when a watcher comes and goes and whether a host shows the items.
    StatusNotifierItem(TrayHost& host, QString id, QString title, QList<MenuRow> menu,
                       QObject* parent = nullptr);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The item's objects and name are on the bus (false when the bus refused them).
    bool isOnBus() const { return m_onBus; }
    // A tray shows the item now: a watcher took its registration, and a host draws that
    // watcher's items.
    bool isShown() const { return m_shown; }
    QString serviceName() const { return m_service; }

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& title);

signals:
    // A primary click on the item, at the point the tray gives (the null point when it gives
    // none).
    void activated(QPoint at);
    // A tray that shows no menus of its own asked for one.
    void contextMenuRequested(QPoint at);
    // The menu row at `row` of the menu given was clicked.
    void menuRowTriggered(int row);
    void shownChanged();

private:
    friend class StatusNotifierItemAdaptor;
    friend class DBusMenuAdaptor;

    void registerWithWatcher();
    void setRegistered(bool registered);
    void updateShown();

    TrayHost& m_host;
    QString m_id;
    QString m_title;
    QString m_toolTip;
    QList<MenuRow> m_menu;
    QIcon m_icon;
    QString m_service;
    // The objects registered on the bus; the adaptors are their children.
    QObject m_itemObject;
    QObject m_menuObject;
    StatusNotifierItemAdaptor* m_itemAdaptor = nullptr;
    bool m_onBus = false;
    bool m_registered = false;
    // Bumped by every registration asked for and by the watcher leaving: an answer to an older
    // one is old news.
    quint64 m_registration = 0;
    bool m_shown = false;
};

} // namespace kq
