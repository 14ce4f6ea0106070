#include "Icon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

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
    if (m_svg.isEmpty())
        return;
    QByteArray text = m_svg;
    text.replace("currentColor", m_color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(text);
    if (m_color.alphaF() < 1.0)
        painter->setOpacity(m_color.alphaF());
    renderer.render(painter, QRectF(0, 0, width(), height()));
}

} // namespace kq
