/*
 * Holds the cropper's zoom and photo displacement and maps them to the photo's pixel square under
 * the window. AvatarCropGeometry does the arithmetic. AvatarCropper measures each gesture from a
 * committed zoom and offset, and commits them when the gesture ends. render() encodes crop()
 * through AvatarImage. AvatarPhoto paints the photo across its item, and AvatarCropMask dims all
 * but a centred rounded square.
 */
#include "AvatarCropper.h"

#include "AvatarImage.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kq {

double AvatarCropGeometry::side(const QSizeF& area)
{
    // A 400 × 300 area gives a 252-point window; an area under 48 points gives zero or less, which
    // base() and canUse() treat as nothing.
    return std::min(area.width(), area.height()) - margin;
}

QSizeF AvatarCropGeometry::base(const QSize& image, double side)
{
    const int shorter = std::min(image.width(), image.height());
    if (shorter <= 0 || side <= 0)
        return {};
    // A 4000 × 3000 photo in a 252-point window gives f = 0.084 and a base of 336 × 252.
    const double f = side / shorter;
    return {image.width() * f, image.height() * f};
}

double AvatarCropGeometry::clampScale(double scale)
{
    return std::clamp(scale, minScale, maxScale);
}

QPointF AvatarCropGeometry::clampOffset(const QPointF& offset, const QSizeF& base, double scale,
                                        double side)
{
    const auto axis = [&](double value, double length) {
        // This is half the overhang: a base of 336 at zoom 2 shows 672, so against a 252 window
        // the offset stays within ±210; an axis with no overhang is pinned at 0.
        const double limit = std::max(0.0, (length * scale - side) / 2);
        return std::clamp(value, -limit, limit);
    };
    return {axis(offset.x(), base.width()), axis(offset.y(), base.height())};
}

QRectF AvatarCropGeometry::crop(const QSize& image, double side, const QSizeF& base, double scale,
                                const QPointF& offset)
{
    const QSizeF shown = base * scale;
    if (shown.width() <= 0)
        return {};
    const double k = image.width() / shown.width();
    // A positive offset moves the photo right, so the window's edge lies further left on it. With
    // width 4000, shown 672, side 252 and offset 0: k ≈ 5.95, x = 1250, width 1500.
    const double x = ((shown.width() - side) / 2 - offset.x()) * k;
    const double y = ((shown.height() - side) / 2 - offset.y()) * k;
    return {x, y, side * k, side * k};
}

void AvatarCropper::setImage(const QImage& image)
{
    m_image = image;
    // Each photo starts centred at zoom 1.
    m_scale = m_lastScale = 1;
    m_offset = m_lastOffset = {};
    emit imageChanged();
    emit geometryChanged();
}

void AvatarCropper::setAreaSize(const QSizeF& area)
{
    if (area == m_area)
        return;
    // The window and the photo follow the area; the displacement is clamped again only by the
    // next move, as the user last left it.
    m_area = area;
    emit geometryChanged();
}

void AvatarCropper::drag(const QPointF& translation)
{
    // The translation is the gesture's total, so it is added to the committed offset; adding it to
    // m_offset would compound every update.
    m_offset = AvatarCropGeometry::clampOffset(m_lastOffset + translation, base(), m_scale, side());
    emit geometryChanged();
}

void AvatarCropper::endDrag()
{
    m_lastOffset = m_offset;
}

void AvatarCropper::pinch(qreal magnification)
{
    m_scale = AvatarCropGeometry::clampScale(m_lastScale * magnification);
    // The offset is clamped again at the new zoom, because zooming out shrinks the overhang and
    // the old offset could show past the photo's edge.
    m_offset = AvatarCropGeometry::clampOffset(m_offset, base(), m_scale, side());
    emit geometryChanged();
}

void AvatarCropper::endPinch()
{
    m_lastScale = m_scale;
    m_lastOffset = m_offset;
}

void AvatarCropper::zoomTo(qreal scale)
{
    // With a committed zoom of 2 and the slider at 3, pinch(1.5) gives 3, which is committed at
    // once.
    if (m_lastScale <= 0)
        return;
    pinch(scale / m_lastScale);
    endPinch();
}

void AvatarCropper::nudge(const QPointF& translation)
{
    drag(translation);
    endDrag();
}

QRectF AvatarCropper::crop() const
{
    return AvatarCropGeometry::crop(m_image.size(), side(), base(), m_scale, m_offset);
}

QByteArray AvatarCropper::render() const
{
    if (!canUse())
        return {};
    return AvatarImage::renderSquareJPEG(m_image, outputSide, crop()).value_or(QByteArray());
}

bool AvatarCropper::renderSquare()
{
    // Emitted even when the result is empty, so a failed render replaces the earlier JPEG in the
    // view.
    m_jpeg = render();
    emit jpegChanged();
    return !m_jpeg.isEmpty();
}

AvatarPhoto::AvatarPhoto(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AvatarPhoto::setImageValue(const QVariant& image)
{
    m_image = image.value<QImage>();
    emit imageChanged();
    update();
}

void AvatarPhoto::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), m_image);
}

AvatarCropMask::AvatarCropMask(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AvatarCropMask::setSide(qreal side)
{
    if (qFuzzyCompare(side, m_side))
        return;
    m_side = side;
    emit sideChanged();
    update();
}

void AvatarCropMask::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF area = boundingRect();
    const QRectF window(area.center().x() - m_side / 2, area.center().y() - m_side / 2, m_side,
                        m_side);
    // A 252-point window gets corners of about 30 points.
    const qreal radius = 0.12 * m_side;
    QPainterPath dim;
    dim.addRect(area);
    QPainterPath hole;
    if (m_side > 0)
        hole.addRoundedRect(window, radius, radius);
    painter->fillPath(dim.subtracted(hole),
                      Theme::alpha(Theme::colour(Theme::Colour::Shade, false), 0.55));
    if (m_side > 0) {
        painter->setPen(QPen(Theme::alpha(Theme::colour(Theme::Colour::OnTint, false), 0.8), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(window, radius, radius);
    }
}

} // namespace kq
