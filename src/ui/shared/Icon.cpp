#include "Icon.h"

#include "ImageNode.h"
#include "RectanglePainting.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>
#include <QtMath>

namespace kq {

namespace {

// An icon drawn into a picture of `pixels` (device pixels) for a `size` in item units.
QImage drawnIcon(const QString& name, const QByteArray& svg, const QColor& color, QSize pixels,
                 QSizeF size, bool antialiased)
{
    if (svg.isEmpty() || size.isEmpty()) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    // Drawn once per icon, tint and size: a list's rows show the same few icons, and parsing an
    // icon and stroking its paths cost more than the rest of a row's drawing. The pictures are
    // shared with the textures made from them; tints that animate make new ones, so the cache
    // keeps to a small budget.
    static QCache<QString, QImage> drawn(1024 * 1024);
    const QString key = QStringLiteral("%1 %2 %3x%4 %5x%6 %7")
                            .arg(name)
                            .arg(color.rgba(), 0, 16)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(antialiased ? 1 : 0);
    if (const QImage* kept = drawn.object(key))
        return *kept;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QByteArray text = svg;
    text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(text);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        painter.scale(pixels.width() / size.width(), pixels.height() / size.height());
        if (color.alphaF() < 1.0)
            painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(QPointF(), size));
    }
    // A picture painted on keeps its painter's engine until it goes: keep a copy without it.
    QImage done = image.copy();
    if (done.sizeInBytes() <= drawn.maxCost())
        drawn.insert(key, new QImage(done), done.sizeInBytes());
    return done;
}

// Where centring anchors put the centre of a side: an odd whole side rounds up.
qreal centreOf(qreal side)
{
    const int whole = int(side);
    return whole % 2 ? (side + 1) / 2 : side / 2;
}

} // namespace

Icon::Icon(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setImplicitSize(16, 16);
    setAntialiasing(true);
}

QByteArray Icon::svg(const QString& name)
{
    // Each file is read once; the set is small and fixed.
    static QHash<QString, QByteArray> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QByteArray text;
    if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
        QFile file(QStringLiteral(":/kq/icons/%1.svg").arg(name));
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    cache.insert(name, text);
    return text;
}

void Icon::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_svg = svg(name);
    if (!name.isEmpty() && m_svg.isEmpty())
        qWarning("Icon: no icon named \"%s\"", qPrintable(name));
    emit nameChanged();
    redraw();
}

void Icon::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    redraw();
}

void Icon::setPlate(const QColor& plate)
{
    if (plate == m_plate)
        return;
    m_plate = plate;
    emit plateChanged();
    redraw();
}

void Icon::setPlateRadius(qreal radius)
{
    if (radius == m_plateRadius)
        return;
    m_plateRadius = radius;
    emit plateChanged();
    redraw();
}

void Icon::setBackdrop(const QColor& backdrop)
{
    if (backdrop == m_backdrop)
        return;
    m_backdrop = backdrop;
    emit plateChanged();
    redraw();
}

void Icon::setGlyphSize(qreal size)
{
    if (size == m_glyphSize)
        return;
    m_glyphSize = size;
    emit plateChanged();
    redraw();
}

void Icon::redraw()
{
    m_stale = true;
    update();
}

void Icon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redraw();
}

void Icon::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Another screen's scale, or a window whose scene graph has textures of its own.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        redraw();
}

QImage Icon::draw(QSize pixels, QSizeF size) const
{
    return drawnIcon(m_name, m_svg, m_color, pixels, size, antialiasing());
}

QImage Icon::drawPlated(qreal ratio) const
{
    const QSize pixels(qCeil(width() * ratio), qCeil(height() * ratio));
    static QCache<QString, QImage> drawn(256 * 1024);
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6x%7 %8 %9 %10")
                            .arg(m_name)
                            .arg(m_color.rgba(), 0, 16)
                            .arg(m_plate.rgba(), 0, 16)
                            .arg(m_backdrop.rgba(), 0, 16)
                            .arg(m_plateRadius)
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(m_glyphSize)
                            .arg(antialiasing() ? 1 : 0);
    if (const QImage* kept = drawn.object(key))
        return *kept;

    // Opaque, as the backdrop it stands for: the scene graph draws nothing beneath it.
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(m_backdrop);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        paintAsRectangle(&painter, QRectF(0, 0, width(), height()).toAlignedRect(), m_plate,
                         m_plateRadius, 0, Qt::transparent, ratio);
        // The icon over the plate as an image node draws it, where centring anchors put it.
        const qreal side = m_glyphSize;
        const QSize glyphPixels(qCeil(side * ratio), qCeil(side * ratio));
        const QImage glyph =
            drawnIcon(m_name, m_svg, m_color, glyphPixels, QSizeF(side, side), antialiasing());
        const QPointF at(centreOf(width()) - centreOf(side), centreOf(height()) - centreOf(side));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth());
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(QRectF(at, QSizeF(side, side)), glyph, QRectF(glyph.rect()));
    }
    QImage done = image.copy();
    if (done.sizeInBytes() <= drawn.maxCost())
        drawn.insert(key, new QImage(done), done.sizeInBytes());
    return done;
}

QSGNode* Icon::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    QQuickWindow* shownIn = window();
    if (m_svg.isEmpty() || width() <= 0 || height() <= 0 || !shownIn) {
        delete node;
        return nullptr;
    }
    if (node && !m_stale)
        return node;
    m_stale = false;
    const qreal ratio = shownIn->effectiveDevicePixelRatio();
    const QSize pixels(qCeil(width() * ratio), qCeil(height() * ratio));
    return showImage(node, shownIn, plated() ? drawPlated(ratio) : draw(pixels, size()),
                     boundingRect(), smooth());
}

} // namespace kq
