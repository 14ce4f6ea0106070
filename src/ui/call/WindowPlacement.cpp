#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace kq::ui {

QScreen* WindowPlacement::screenOf(QWindow* anchor)
{
    if (anchor && anchor->screen())
        return anchor->screen();
    return QGuiApplication::primaryScreen();
}

bool WindowPlacement::within(QWindow* window, QWindow* anchor)
{
    const QScreen* screen = screenOf(anchor);
    return window && screen && screen->availableGeometry().contains(window->geometry());
}

QPoint WindowPlacement::topTrailing(QWindow* anchor, QSize size)
{
    const QScreen* screen = screenOf(anchor);
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    const int trailing = QGuiApplication::layoutDirection() == Qt::RightToLeft
                             ? area.left() + kMargin
                             : area.left() + area.width() - size.width() - kMargin;
    // A window wider than the screen keeps its leading edge on it.
    const int x =
        std::max(area.left(), std::min(trailing, area.left() + area.width() - size.width()));
    return {x, area.top() + kMargin};
}

} // namespace kq::ui
