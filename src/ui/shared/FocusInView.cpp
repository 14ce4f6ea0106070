/*
 * Scrolls a Flickable so that a control given the focus inside its content becomes visible.
 * setFlickable reconnects to the flickable's windowChanged and calls follow, which reconnects to
 * that window's activeFocusItemChanged; each focus change reaches focusMoved, which calls reveal
 * unless a pointer button is held. Each reconnect drops the earlier connection first, so only one
 * window is followed at a time.
 */
#include "FocusInView.h"

#include <QGuiApplication>

#include <algorithm>

namespace kq::ui {

void FocusInView::setFlickable(QQuickItem* flickable)
{
    if (flickable == m_flickable)
        return;
    disconnect(m_windowChange);
    m_flickable = flickable;
    if (m_flickable)
        m_windowChange =
            connect(m_flickable, &QQuickItem::windowChanged, this, &FocusInView::follow);
    follow(m_flickable ? m_flickable->window() : nullptr);
    emit flickableChanged();
}

void FocusInView::follow(QQuickWindow* window)
{
    disconnect(m_focusChange);
    m_window = window;
    if (m_window)
        m_focusChange = connect(m_window, &QQuickWindow::activeFocusItemChanged, this,
                                &FocusInView::focusMoved);
}

void FocusInView::focusMoved()
{
    // A press: what it focuses is under the pointer already.
    if (!m_window || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    reveal(m_window->activeFocusItem());
}

void FocusInView::reveal(QQuickItem* item)
{
    if (!m_flickable || !item)
        return;
    auto* content = m_flickable->property("contentItem").value<QQuickItem*>();
    if (!content || !content->isAncestorOf(item))
        return;
    const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const qreal view = m_flickable->height();
    const qreal now = m_flickable->property("contentY").toReal();
    qreal next = now;
    // The bottom is checked before the top, so a control taller than the view ends with its top
    // shown. Example: view 300, contentY 0, box 500..540 gives 540 + 12 - 300 = 252.
    if (box.bottom() + margin > next + view)
        next = box.bottom() + margin - view;
    if (box.top() - margin < next)
        next = box.top() - margin;
    const qreal origin = m_flickable->property("originY").toReal();
    const qreal end = origin + m_flickable->property("contentHeight").toReal() - view;
    // The max keeps the range valid when the content is shorter than the view (end below origin);
    // the view then stays at origin.
    next = std::clamp(next, origin, std::max(origin, end));
    // Both sides are shifted by 1 because qFuzzyCompare never matches a value against zero.
    if (!qFuzzyCompare(next + 1, now + 1))
        m_flickable->setProperty("contentY", next);
}

} // namespace kq::ui
