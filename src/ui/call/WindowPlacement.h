#pragma once

#include <QObject>
#include <QPoint>
#include <QScreen>
#include <QSize>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// Where a window appears: a small one in the top trailing corner of the available area (without
// panels and docks) of the screen that `anchor` is on, or of the primary screen without one; a
// secondary one over its anchor.
// Each screen on its own: on two monitors the window never straddles them or lands off screen.
class WindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr int kMargin = 16;

    Q_INVOKABLE static QPoint topTrailing(QWindow* anchor, QSize size);
    // Where a window of `size` opens over `anchor` (the settings over the main window): centred
    // on it while it is shown, else on its screen; moved wholly into the screen's available
    // area where it fits.
    Q_INVOKABLE static QPoint centredOver(QWindow* anchor, QSize size);
    // The screen topTrailing() places on.
    static QScreen* screenOf(QWindow* anchor);
    // Whether `window` lies wholly in the available area of that screen.
    Q_INVOKABLE static bool within(QWindow* window, QWindow* anchor);
};

} // namespace kq::ui
