#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// Keeps the control that takes the focus inside the visible part of a Flickable: a control
// reached by Tab (or given the focus by code) that lies above or below what the view shows is
// scrolled into it, with a small margin. A press of the pointer gives the focus to what it
// presses, which is on screen already: the view then stays, so the release still lands on it.
class FocusInView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The Flickable whose content holds the controls.
    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)

public:
    // Room left between the control and the view's edge.
    static constexpr qreal margin = 12;

    using QObject::QObject;

    QQuickItem* flickable() const { return m_flickable; }
    void setFlickable(QQuickItem* flickable);

    // Scrolls the view just enough to show `item` (a control in its content) whole, or its top
    // when it is taller than the view.
    void reveal(QQuickItem* item);

signals:
    void flickableChanged();

private:
    void follow(QQuickWindow* window);
    void focusMoved();

    QPointer<QQuickItem> m_flickable;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowChange;
    QMetaObject::Connection m_focusChange;
};

} // namespace kq::ui
