#include "Icon.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace kq {

Icon::Icon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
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
    update();
}

void Icon::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void Icon::paint(QPainter* painter)
{
    if (m_svg.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Drawn once per icon, tint and size: a list's rows show the same few icons, and reading
    // an icon's file and stroking its paths took longer than the rest of a row's drawing.
    // Kept within a small budget, as tints that animate make new ones.
    static QCache<QString, QImage> drawn(1024 * 1024);
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(m_name)
                            .arg(m_color.rgba(), 0, 16)
                            .arg(width())
                            .arg(height())
                            .arg(scale);
    const QImage* image = drawn.object(key);
    if (!image) {
        auto made = std::make_unique<QImage>(int(std::ceil(width() * scale)),
                                             int(std::ceil(height() * scale)),
                                             QImage::Format_ARGB32_Premultiplied);
        made->setDevicePixelRatio(scale);
        made->fill(Qt::transparent);
        QByteArray text = m_svg;
        text.replace("currentColor", m_color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(text);
        QPainter icon(made.get());
        icon.setRenderHints(painter->renderHints());
        if (m_color.alphaF() < 1.0)
            icon.setOpacity(m_color.alphaF());
        renderer.render(&icon, QRectF(0, 0, width(), height()));
        icon.end();
        const qsizetype bytes = made->sizeInBytes();
        if (bytes > drawn.maxCost()) {
            // Larger than the whole budget: used once.
            painter->drawImage(QRectF(0, 0, width(), height()), *made);
            return;
        }
        image = made.get();
        drawn.insert(key, made.release(), bytes);
    }
    painter->drawImage(QRectF(0, 0, width(), height()), *image);
}

} // namespace kq
