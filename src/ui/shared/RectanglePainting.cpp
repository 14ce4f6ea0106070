/*
 * Paints a rounded, bordered rectangle in three passes. The border's straight bands are plain
 * fills, the four corners are cut from one antialiased disc image drawn at device resolution, and
 * the inner fill is plain rectangles that leave the inner corners to the disc. The plain fills are
 * drawn without antialiasing, and the caller's render hints come back at the end.
 */
#include "RectanglePainting.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

namespace kq {

void paintAsRectangle(QPainter* painter, const QRect& rect, const QColor& colour, qreal radius,
                      qreal borderWidth, const QColor& borderColour, qreal ratio)
{
    // A corner's radius never exceeds half the width or the height.
    const int corner = qFloor(qMin(qMin(rect.width(), rect.height()) * 0.5, radius));
    const QPainter::RenderHints hints = painter->renderHints();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const qreal left = rect.x();
    const qreal top = rect.y();
    const qreal right = rect.x() + rect.width();
    const qreal bottom = rect.y() + rect.height();

    if (borderWidth > 0) {
        // The border's straight parts; the corners come with the disc below.
        const qreal across = qMin(borderWidth, rect.width() * 0.5);
        const qreal down = qMin(borderWidth, rect.height() * 0.5);
        // Parts with no width or height are skipped, as in a circle where left + corner meets
        // right - corner.
        const auto fill = [&](const QRectF& part) {
            if (part.isValid())
                painter->fillRect(part, borderColour);
        };
        // With a border thicker than the corner, the top and bottom bands fill the corner's height
        // between the corners and then go on down to the border's width between the side bands:
        // corner 4 and border 6 give rows 0 to 4 from x = 4, then rows 4 to 6 from x = 6.
        if (across > corner) {
            fill(QRectF(QPointF(left + corner, top), QPointF(right - corner, top + corner)));
            fill(QRectF(QPointF(left + across, top + corner), QPointF(right - across, top + down)));
            fill(QRectF(QPointF(left + corner, bottom - corner), QPointF(right - corner, bottom)));
            fill(QRectF(QPointF(left + across, bottom - down),
                        QPointF(right - across, bottom - corner)));
        } else {
            fill(QRectF(QPointF(left + corner, top), QPointF(right - corner, top + down)));
            fill(QRectF(QPointF(left + corner, bottom - down), QPointF(right - corner, bottom)));
        }
        fill(QRectF(QPointF(left, top + corner), QPointF(left + across, bottom - corner)));
        fill(QRectF(QPointF(right - across, top + corner), QPointF(right, bottom - corner)));
    }

    if (corner > 0) {
        // The image has device pixels while its logical size stays corner * 2: corner 6 at ratio
        // 1.5 gives an 18 by 18 image.
        const int side = qRound(corner * 2 * ratio);
        QImage disc(side, side, QImage::Format_ARGB32_Premultiplied);
        disc.setDevicePixelRatio(ratio);
        disc.fill(Qt::transparent);
        {
            QPainter onDisc(&disc);
            onDisc.setRenderHint(QPainter::Antialiasing);
            // Source mode makes the inner fill replace the border colour under it instead of
            // blending over it, which matters when `colour` is translucent.
            onDisc.setCompositionMode(QPainter::CompositionMode_Source);
            onDisc.setPen(Qt::NoPen);
            if (borderWidth > 0) {
                onDisc.setBrush(borderColour);
                onDisc.drawRoundedRect(QRectF(0, 0, corner * 2, corner * 2), corner, corner);
            }
            // With a border as wide as the corner or wider, the disc is all border colour.
            if (corner > borderWidth) {
                onDisc.setBrush(colour);
                onDisc.drawRoundedRect(QRectF(0, 0, corner * 2, corner * 2)
                                           .marginsRemoved(QMarginsF(borderWidth, borderWidth,
                                                                     borderWidth, borderWidth)),
                                       corner, corner);
            }
        }
        // A disc covering the whole rectangle (20 by 20 with radius 10) is drawn once; otherwise
        // (40 by 20) its four quarters go to the four corners.
        if (corner * 2 >= rect.width() && corner * 2 >= rect.height()) {
            painter->drawImage(QRectF(rect), disc, QRectF(disc.rect()));
        } else {
            // Source rectangles are in the image's own pixels: corner 6 at ratio 1.5 takes 9 by 9
            // quarters.
            const int scaled = qRound(corner * ratio);
            painter->drawImage(QRectF(QPointF(left, top), QPointF(left + corner, top + corner)),
                               disc, QRectF(0, 0, scaled, scaled));
            painter->drawImage(QRectF(QPointF(right - corner, top), QPointF(right, top + corner)),
                               disc, QRectF(scaled, 0, scaled, scaled));
            painter->drawImage(
                QRectF(QPointF(left, bottom - corner), QPointF(left + corner, bottom)), disc,
                QRectF(0, scaled, scaled, scaled));
            painter->drawImage(
                QRectF(QPointF(right - corner, bottom - corner), QPointF(right, bottom)), disc,
                QRectF(scaled, scaled, scaled, scaled));
        }
    }

    // A border wider than half the rectangle would leave a negative size here, so that size is
    // clamped to zero.
    QRectF inside = QRectF(rect).marginsRemoved(
        QMarginsF(borderWidth, borderWidth, borderWidth, borderWidth));
    if (inside.width() < 0)
        inside.setWidth(0);
    if (inside.height() < 0)
        inside.setHeight(0);
    const qreal innerCorner = qMax(0.0, corner - borderWidth);
    if (colour.alpha() > 0) {
        // A centre column of full height plus two side strips between the inner corners; the inner
        // corner squares lie inside the disc quarters already drawn.
        if (innerCorner > 0) {
            painter->fillRect(QRectF(QPointF(inside.x() + innerCorner, inside.y()),
                                     QPointF(inside.x() + inside.width() - innerCorner,
                                             inside.y() + inside.height())),
                              colour);
            painter->fillRect(QRectF(QPointF(inside.x(), inside.y() + innerCorner),
                                     QPointF(inside.x() + innerCorner,
                                             inside.y() + inside.height() - innerCorner)),
                              colour);
            painter->fillRect(
                QRectF(QPointF(inside.x() + inside.width() - innerCorner, inside.y() + innerCorner),
                       QPointF(inside.x() + inside.width(),
                               inside.y() + inside.height() - innerCorner)),
                colour);
        } else {
            painter->fillRect(inside, colour);
        }
    }
    painter->setRenderHints(hints);
}

} // namespace kq
