#include "Icon.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>
#include <QtMath>

namespace kq {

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
    if (m_svg.isEmpty() || size.isEmpty()) {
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
                            .arg(m_name)
                            .arg(m_color.rgba(), 0, 16)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(antialiasing() ? 1 : 0);
    if (const QImage* kept = drawn.object(key))
        return *kept;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QByteArray text = m_svg;
    text.replace("currentColor", m_color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(text);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialiasing());
        painter.scale(pixels.width() / size.width(), pixels.height() / size.height());
        if (m_color.alphaF() < 1.0)
            painter.setOpacity(m_color.alphaF());
        renderer.render(&painter, QRectF(QPointF(), size));
    }
    // A picture painted on keeps its painter's engine until it goes: keep a copy without it.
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
    // A new node with its own texture: the old one goes with its texture.
    delete node;
    node = shownIn->createImageNode();
    node->setTexture(shownIn->createTextureFromImage(draw(pixels, size())));
    node->setOwnsTexture(true);
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(boundingRect());
    return node;
}

} // namespace kq
