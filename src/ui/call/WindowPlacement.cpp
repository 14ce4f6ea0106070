/*
 * Works out where a window of a given size opens on its anchor's screen, or on the primary screen
 * when the anchor or its screen is missing, clamping each position into that screen's available
 * geometry.
 */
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
    // Right-to-left layouts put the trailing corner at the left. Left-to-right, with area left 0,
    // width 1920 and size width 400, this gives 1920 - 400 - 16 = 1504; a window 2000 wide gives
    // -96, which the clamp below raises to 0.
    const int trailing = QGuiApplication::layoutDirection() == Qt::RightToLeft
                             ? area.left() + kMargin
                             : area.left() + area.width() - size.width() - kMargin;
    // A window wider than the screen keeps its leading edge on it.
    const int x =
        std::max(area.left(), std::min(trailing, area.left() + area.width() - size.width()));
    return {x, area.top() + kMargin};
}

QPoint WindowPlacement::centredOver(QWindow* anchor, QSize size)
{
    const QScreen* screen = screenOf(anchor);
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    // A hidden or null anchor centres the window on the available area instead.
    const QRect over = anchor && anchor->isVisible() ? anchor->frameGeometry() : area;
    const int centredX = over.x() + (over.width() - size.width()) / 2;
    const int centredY = over.y() + (over.height() - size.height()) / 2;
    // Within the area; one larger than the area keeps its top left corner on it.
    const int x =
        std::max(area.left(), std::min(centredX, area.left() + area.width() - size.width()));
    const int y =
        std::max(area.top(), std::min(centredY, area.top() + area.height() - size.height()));
    return {x, y};
}

} // namespace kq::ui
