#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace kq {

// Paints a Rectangle's fill, rounded corners and border as the software scene graph renderer
// draws that rectangle: the corners blitted from a picture of a disc drawn once (the whole
// disc for a circle), the border's straight parts and the rest of the fill as plain fills. A
// picture that takes a rectangle in (an icon's disc, an avatar's presence dot) then looks
// exactly as the rectangle drawn apart over it, with one thing fewer for the renderer to draw.
// Checked against the renderer for what the app draws so: discs and rounded squares without a
// border, and dots whose ring is narrower than their radius. `rect` is in units of the painter;
// `ratio` is the device pixels per unit of its device.
void paintAsRectangle(QPainter* painter, const QRect& rect, const QColor& colour, qreal radius,
                      qreal borderWidth, const QColor& borderColour, qreal ratio);

} // namespace kq
