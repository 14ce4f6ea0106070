#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// Whether `item` has the active focus from the keyboard (Tab, Backtab, a shortcut): what a
// button's focus ring shows, as Qt Quick Controls' visualFocus does. Focus given by a click, by
// code (forceActiveFocus()) or by the window's activation shows none.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    using QObject::QObject;

    QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);
    bool isActive() const { return m_active; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void itemChanged();
    void activeChanged();

private:
    void setActive(bool active);

    QPointer<QQuickItem> m_item;
    bool m_active = false;
};

} // namespace kq::ui
