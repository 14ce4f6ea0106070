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
//
// With a `plate` on an opaque `backdrop`, the item is the plate (a disc or rounded square of the
// item's size, on the backdrop's colour) with the icon, `glyphSize` large, centred on it: one
// picture where a rectangle and an icon over it would be two things for the scene graph to
// draw. The plate is drawn as the software renderer draws a rectangle, and the icon placed as
// centring anchors place it, so the picture is the one the two would make.
class Icon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)
    // The plate's colour; transparent (or a backdrop that is not opaque): no plate.
    Q_PROPERTY(QColor plate READ plate WRITE setPlate NOTIFY plateChanged)
    Q_PROPERTY(qreal plateRadius READ plateRadius WRITE setPlateRadius NOTIFY plateChanged)
    // The colour the item stands on; the picture with a plate covers the item with it.
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY plateChanged)
    // The icon's side on a plate.
    Q_PROPERTY(qreal glyphSize READ glyphSize WRITE setGlyphSize NOTIFY plateChanged)

public:
    explicit Icon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The named icon exists.
    bool valid() const { return !m_svg.isEmpty(); }
    QColor plate() const { return m_plate; }
    void setPlate(const QColor& plate);
    qreal plateRadius() const { return m_plateRadius; }
    void setPlateRadius(qreal radius);
    QColor backdrop() const { return m_backdrop; }
    void setBackdrop(const QColor& backdrop);
    qreal glyphSize() const { return m_glyphSize; }
    void setGlyphSize(qreal size);
    // Whether the picture is the plate with the icon on it.
    bool plated() const { return m_plate.alpha() > 0 && m_backdrop.alpha() == 255; }

    // The SVG text of a bundled icon, empty for an unknown name.
    static QByteArray svg(const QString& name);

signals:
    void nameChanged();
    void colorChanged();
    void plateChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void redraw();
    // The icon drawn into a picture of `pixels` (device pixels) for a `size` in the item's own
    // units.
    QImage draw(QSize pixels, QSizeF size) const;
    // The plate on the backdrop with the icon on it, `ratio` device pixels to a unit.
    QImage drawPlated(qreal ratio) const;

    QString m_name;
    QByteArray m_svg;
    QColor m_color = Qt::black;
    QColor m_plate = Qt::transparent;
    qreal m_plateRadius = 0;
    QColor m_backdrop = Qt::transparent;
    qreal m_glyphSize = 16;
    // The picture shown no longer matches the name, tint or size.
    bool m_stale = true;
};

} // namespace kq
