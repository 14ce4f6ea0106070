#pragma once

#include "RemotePicture.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kq {

// Picture bytes drawn as a square tile: scaled to fill (cropped), corners rounded by 8.
// `valid` says whether the bytes decode; the avatar shows initials when they do not. The
// picture is held decoded at the size the tile is shown, not at the size it came in, since a
// list keeps one per visible row.
//
// The bytes are the given `image` when there is one (also when it does not decode), else those
// `remote` fetched. Both are read here, so a reused row's picture never goes through a binding.
//
// The finished tile (cropped, rounded, at the device pixels shown) is the item's texture: a
// painted item would keep another copy of its pixels and the painter's engine for as long as
// it lives, in every row that shows a picture.
//
// A `badge` (a round dot with a ring, laid over a corner: a colleague's presence) is drawn
// into the same texture when it has a colour: one thing fewer for the renderer to draw in each
// row. It is drawn as the software renderer draws the rectangle it stands for, so the tile
// looks as the dot drawn apart over it.
class AvatarPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    // Picture bytes the caller holds; undefined or null when there are none.
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    // The server's picture, shown when no image is given.
    Q_PROPERTY(kq::RemotePicture* remote READ remote WRITE setRemote NOTIFY remoteChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY bytesChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The badge's fill, its ring's colour and width, and where it lies in the tile's units (it
    // may reach past the tile). A transparent fill: no badge.
    Q_PROPERTY(QColor badge READ badge WRITE setBadge NOTIFY badgeChanged)
    Q_PROPERTY(QColor badgeRing READ badgeRing WRITE setBadgeRing NOTIFY badgeChanged)
    Q_PROPERTY(qreal badgeRingWidth READ badgeRingWidth WRITE setBadgeRingWidth NOTIFY badgeChanged)
    Q_PROPERTY(QRectF badgeRect READ badgeRect WRITE setBadgeRect NOTIFY badgeChanged)

public:
    explicit AvatarPicture(QQuickItem* parent = nullptr);

    QByteArray bytes() const { return m_data; }
    void setBytes(const QByteArray& data);
    QVariant image() const { return m_given; }
    void setImage(const QVariant& image);
    RemotePicture* remote() const { return m_remote; }
    void setRemote(RemotePicture* remote);
    bool valid() const { return !m_image.isNull(); }
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor badge() const { return m_badge; }
    void setBadge(const QColor& badge);
    QColor badgeRing() const { return m_badgeRing; }
    void setBadgeRing(const QColor& ring);
    qreal badgeRingWidth() const { return m_badgeRingWidth; }
    void setBadgeRingWidth(qreal width);
    QRectF badgeRect() const { return m_badgeRect; }
    void setBadgeRect(const QRectF& rect);

    // The tile as shown over `pixels` device pixels: the picture cropped to fill, its corners
    // rounded (scaled with the pixels), transparent outside. Null when there is no picture.
    QImage tile(QSize pixels) const;

    // The size the bytes were decoded at: just enough for the tile as laid out on its screen.
    QSize decodedSize() const { return m_image.size(); }

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

signals:
    void bytesChanged();
    void imageChanged();
    void remoteChanged();
    void radiusChanged();
    void badgeChanged();

private:
    // The side to decode at: the tile's larger side in device pixels, or a profile picture's
    // tile side before the item is laid out.
    int wantedSide() const;
    // Decodes again when the tile now needs another size than the one held.
    void fitToSize();
    // Shows the given image's bytes, else the fetched ones, else none.
    void choose();
    // The texture shown no longer matches the picture, radius or size.
    void redraw();
    bool hasBadge() const { return m_badge.alpha() > 0 && !m_badgeRect.isEmpty(); }
    // What the texture covers, in the item's units: the tile and the badge.
    QRectF drawnArea() const;
    // The tile with the badge on it, over `area` at `ratio` device pixels to a unit.
    QImage badged(const QRectF& area, qreal ratio) const;

    QVariant m_given;
    QPointer<RemotePicture> m_remote;
    QMetaObject::Connection m_fetched;
    QByteArray m_data;
    QImage m_image;
    qreal m_radius = 8;
    QColor m_badge = Qt::transparent;
    QColor m_badgeRing = Qt::transparent;
    qreal m_badgeRingWidth = 0;
    QRectF m_badgeRect;
    int m_decodedSide = 0;
    bool m_stale = true;
};

} // namespace kq
