#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kq {

// One of the app's bundled line icons (resources/icons), drawn in `color`. The icon files draw
// with currentColor, so one file serves every tint.
//
// Drawn once per name, tint and size into a picture the scene graph keeps as the item's texture:
// a painted item would also keep a second copy of its pixels and the painter's engine (its
// rasteriser's buffers) for as long as it lives, several KB per icon in every row.
class Icon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)

public:
    explicit Icon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The named icon exists.
    bool valid() const { return !m_svg.isEmpty(); }

    // The SVG text of a bundled icon, empty for an unknown name.
    static QByteArray svg(const QString& name);

signals:
    void nameChanged();
    void colorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void redraw();
    // The icon drawn into a picture of `pixels` (device pixels) for a `size` in the item's own
    // units.
    QImage draw(QSize pixels, QSizeF size) const;

    QString m_name;
    QByteArray m_svg;
    QColor m_color = Qt::black;
    // The picture shown no longer matches the name, tint or size.
    bool m_stale = true;
};

} // namespace kq
