#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kq {

// The cropper's geometry, in view points: the square window, the photo's size at zoom 1, and
// how far the photo may move so the window never shows anything beyond its edges.
struct AvatarCropGeometry {
    static constexpr double margin = 48;
    static constexpr double minScale = 1;
    static constexpr double maxScale = 6;

    // The window's edge: the area's shorter side less the margin.
    static double side(const QSizeF& area);
    // The photo at zoom 1: its shorter edge equals the window's.
    static QSizeF base(const QSize& image, double side);
    static double clampScale(double scale);
    // Per axis, within ±max(0, (base × scale − side) / 2).
    static QPointF clampOffset(const QPointF& offset, const QSizeF& base, double scale,
                               double side);
    // The square under the window in the photo's pixels, origin top-left, y down.
    static QRectF crop(const QSize& image, double side, const QSizeF& base, double scale,
                       const QPointF& offset);
};

// The cropper's state: zoom and displacement of the photo under the window, moved by drags,
// pinches, the wheel and the zoom slider, and the JPEG of what the window shows. Main thread.
class AvatarCropper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A QImage; a variant so QML tools need not know the type.
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
    Q_PROPERTY(QSizeF areaSize READ areaSize WRITE setAreaSize NOTIFY geometryChanged)
    Q_PROPERTY(qreal side READ side NOTIFY geometryChanged)
    Q_PROPERTY(QSizeF displayedSize READ displayedSize NOTIFY geometryChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY geometryChanged)
    Q_PROPERTY(QPointF offset READ offset NOTIFY geometryChanged)
    Q_PROPERTY(bool canUse READ canUse NOTIFY geometryChanged)
    Q_PROPERTY(QByteArray jpeg READ jpeg NOTIFY jpegChanged)

public:
    static constexpr int outputSide = 512;

    using QObject::QObject;

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return m_image; }
    void setImageValue(const QVariant& image) { setImage(image.value<QImage>()); }
    QSizeF areaSize() const { return m_area; }
    void setAreaSize(const QSizeF& area);
    qreal side() const { return AvatarCropGeometry::side(m_area); }
    QSizeF base() const { return AvatarCropGeometry::base(m_image.size(), side()); }
    QSizeF displayedSize() const { return base() * m_scale; }
    qreal scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    // Nothing to hand over while the window has no area or there is no photo.
    bool canUse() const { return side() > 0 && !m_image.isNull(); }

    // A drag's translation since it began, and its end.
    Q_INVOKABLE void drag(const QPointF& translation);
    Q_INVOKABLE void endDrag();
    // A pinch's magnification since it began, and its end.
    Q_INVOKABLE void pinch(qreal magnification);
    Q_INVOKABLE void endPinch();
    // The zoom set at once (slider, wheel, keys): a pinch from the committed zoom.
    Q_INVOKABLE void zoomTo(qreal scale);
    // A move by keys: a drag of this translation, ended.
    Q_INVOKABLE void nudge(const QPointF& translation);

    QRectF crop() const;
    // The window's square as a 512 × 512 JPEG; empty when there is nothing to use or the
    // rendering fails.
    QByteArray render() const;
    // For the view: renders into `jpeg`; false when nothing could be made.
    Q_INVOKABLE bool renderSquare();
    QByteArray jpeg() const { return m_jpeg; }

signals:
    void imageChanged();
    void geometryChanged();
    void jpegChanged();

private:
    QByteArray m_jpeg;
    QImage m_image;
    QSizeF m_area;
    double m_scale = 1;
    double m_lastScale = 1;
    QPointF m_offset;
    QPointF m_lastOffset;
};

// The photo, drawn to fill the item.
class AvatarPhoto : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
public:
    explicit AvatarPhoto(QQuickItem* parent = nullptr);
    QVariant imageValue() const { return m_image; }
    void setImageValue(const QVariant& image);
    void paint(QPainter* painter) override;
signals:
    void imageChanged();

private:
    QImage m_image;
};

// The dim layer with the rounded-square window cut out, and the window's white frame.
class AvatarCropMask : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal side READ side WRITE setSide NOTIFY sideChanged)
public:
    explicit AvatarCropMask(QQuickItem* parent = nullptr);
    qreal side() const { return m_side; }
    void setSide(qreal side);
    void paint(QPainter* painter) override;
signals:
    void sideChanged();

private:
    qreal m_side = 0;
};

} // namespace kq
