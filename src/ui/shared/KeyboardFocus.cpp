/*
 * Follows one Qt Quick item's focus through an event filter installed on it. A FocusIn event sets
 * `active` from its reason, a FocusOut clears it, and setItem moves the filter to the new item.
 */
#include "KeyboardFocus.h"

#include <QFocusEvent>

namespace kq::ui {

void KeyboardFocus::setItem(QQuickItem* item)
{
    if (item == m_item)
        return;
    if (m_item)
        m_item->removeEventFilter(this);
    m_item = item;
    if (m_item)
        m_item->installEventFilter(this);
    // The new item's current focus is not looked at, so `active` stays false until its next focus
    // event.
    setActive(false);
    emit itemChanged();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_item) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            setActive(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason);
        } else if (event->type() == QEvent::FocusOut) {
            setActive(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
}

} // namespace kq::ui
