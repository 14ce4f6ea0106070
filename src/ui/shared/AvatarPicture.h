#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kq {

// Picture bytes drawn as a square tile: scaled to fill (cropped), corners rounded by 8.
// `valid` says whether the bytes decode; the avatar shows initials when they do not. The
// picture is held decoded at the size the tile is shown, not at the size it came in, since a
// list keeps one per visible row.
class AvatarPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY bytesChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit AvatarPicture(QQuickItem* parent = nullptr);

    QByteArray bytes() const { return m_data; }
    void setBytes(const QByteArray& data);
    bool valid() const { return !m_image.isNull(); }
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

    // The size the bytes were decoded at: just enough for the tile as laid out on its screen.
    QSize decodedSize() const { return m_image.size(); }

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

signals:
    void bytesChanged();
    void radiusChanged();

private:
    // The side to decode at: the tile's larger side in device pixels, or a profile picture's
    // tile side before the item is laid out.
    int wantedSide() const;
    // Decodes again when the tile now needs another size than the one held.
    void fitToSize();

    QByteArray m_data;
    QImage m_image;
    qreal m_radius = 8;
    int m_decodedSide = 0;
};

} // namespace kq
