#include "AvatarPicture.h"

#include "ImageNode.h"
#include "RectanglePainting.h"
#include "platform/PictureDecoder.h"

#include <QCache>
#include <QJSValue>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>
#include <memory>

namespace kq {

namespace {

// The pictures decoded lately, by their bytes and the side decoded at: a list that reuses its
// rows shows the same few dozen pictures again and again while the user types or scrolls, and
// decoding a tile costs far more than finding it. Bounded by what it holds, bytes and pixels;
// the GUI thread's alone.
//
// A lookup hashes the bytes' length and a few stretches of them, not all of them: a reused row
// looks its picture up each time it is given an entry. The bytes are compared whole only when
// those match, and not at all when they are the very bytes the key holds (the session's cache
// hands out shared copies).
struct Decoded {
    QByteArray bytes;
    size_t sample;
    int side;
    bool operator==(const Decoded& other) const
    {
        return side == other.side && sample == other.sample && bytes.size() == other.bytes.size() &&
               (bytes.constData() == other.bytes.constData() || bytes == other.bytes);
    }
};

size_t qHash(const Decoded& key, size_t seed = 0)
{
    return qHashMulti(seed, key.bytes.size(), key.sample, key.side);
}

// The head, middle and tail of the bytes: compressed pictures of one length differ there.
size_t sampleOf(const QByteArray& bytes)
{
    constexpr qsizetype stretch = 64;
    if (bytes.size() <= 3 * stretch)
        return qHash(bytes);
    const char* data = bytes.constData();
    return qHashMulti(0, qHashBits(data, stretch), qHashBits(data + bytes.size() / 2, stretch),
                      qHashBits(data + bytes.size() - stretch, stretch));
}

QImage decoded(const QByteArray& bytes, int side)
{
    static QCache<Decoded, QImage> recent(2 * 1024 * 1024);
    const Decoded key{bytes, sampleOf(bytes), side};
    if (const QImage* image = recent.object(key))
        return *image;
    // Pictures from outside reach the views as tiles made away from this thread: only a picture
    // of that order is decoded here, within a few milliseconds.
    static const PictureDecoder::Budget shown = PictureDecoder::shownBudget();
    QImage image = PictureDecoder::decode(bytes, side, shown);
    const qsizetype cost = image.sizeInBytes() + bytes.size();
    recent.insert(key, new QImage(image), cost);
    return image;
}

// A decoded picture as the tile shows it: cropped to fill, scaled and its corners rounded, at
// the tile's size in device pixels. The rows a list shows again take these instead of clipping
// and scaling their picture once more. Keyed by the decoded image (the copies handed out of the
// cache above share its key). The GUI thread's alone.
struct Finished {
    qint64 image;
    QSize device;
    QSizeF size;
    qreal radius;
    bool antialiased;
    bool operator==(const Finished&) const = default;
};

size_t qHash(const Finished& key, size_t seed = 0)
{
    return qHashMulti(seed, key.image, key.device.width(), key.device.height(), key.size.width(),
                      key.size.height(), key.radius, key.antialiased);
}

// A finished tile with a badge on it: the tile's picture and the badge's look and place. A
// list shows a few dozen pictures, each with a dot of a few states. The GUI thread's alone.
struct Badged {
    qint64 tile;
    QRgb badge;
    QRgb ring;
    qreal ringWidth;
    QRectF rect;
    QRectF area;
    qreal ratio;
    bool operator==(const Badged&) const = default;
};

size_t qHash(const Badged& key, size_t seed = 0)
{
    return qHashMulti(seed, key.tile, key.badge, key.ring, key.ringWidth, key.rect.x(),
                      key.rect.y(), key.rect.width(), key.rect.height(), key.area.width(),
                      key.area.height(), key.ratio);
}

void drawCropped(QPainter* painter, const QImage& image, const QRectF& target, qreal radius)
{
    QSizeF scaled = image.size().scaled(target.size().toSize(), Qt::KeepAspectRatioByExpanding);
    const QRectF source((scaled.width() - target.width()) / 2 * image.width() / scaled.width(),
                        (scaled.height() - target.height()) / 2 * image.height() / scaled.height(),
                        target.width() * image.width() / scaled.width(),
                        target.height() * image.height() / scaled.height());
    QPainterPath clip;
    clip.addRoundedRect(target, radius, radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, image, source);
}

} // namespace

AvatarPicture::AvatarPicture(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

void AvatarPicture::setBytes(const QByteArray& data)
{
    // The same bytes again (a reused row given its entry's picture) are not compared.
    if (data.size() == m_data.size() && (data.constData() == m_data.constData() || data == m_data))
        return;
    m_data = data;
    m_image = {};
    m_decodedSide = 0;
    // Raster formats only, within the decoder's budget, and at the size shown: a camera
    // picture is never decoded at full size. A tile made in QML decodes once it is complete,
    // when its anchors have given it its size, not first at a guessed one.
    if (!data.isEmpty() && isComponentComplete()) {
        m_decodedSide = wantedSide();
        m_image = decoded(m_data, m_decodedSide);
    }
    emit bytesChanged();
    redraw();
}

void AvatarPicture::setImage(const QVariant& image)
{
    m_given = image;
    emit imageChanged();
    choose();
}

void AvatarPicture::setRemote(RemotePicture* remote)
{
    if (remote == m_remote)
        return;
    disconnect(m_fetched);
    m_remote = remote;
    if (remote)
        m_fetched = connect(remote, &RemotePicture::bytesChanged, this, &AvatarPicture::choose);
    emit remoteChanged();
    choose();
}

void AvatarPicture::choose()
{
    QVariant given = m_given;
    if (given.metaType() == QMetaType::fromType<QJSValue>())
        given = given.value<QJSValue>().toVariant();
    if (given.isValid() && !given.isNull())
        setBytes(given.toByteArray());
    else if (m_remote)
        setBytes(m_remote->fetched());
    else
        setBytes({});
}

int AvatarPicture::wantedSide() const
{
    // A picture too large to hold is refused by the decoder's budget, not here.
    constexpr int beforeLayout = 256;
    const qreal side = std::max(width(), height());
    if (side <= 0)
        return beforeLayout;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return std::max(1, int(std::ceil(side * ratio)));
}

void AvatarPicture::fitToSize()
{
    if (m_data.isEmpty() || m_image.isNull() || wantedSide() == m_decodedSide)
        return;
    m_decodedSide = wantedSide();
    // The same bytes decoded before, so they decode again; validity does not change.
    const QImage image = decoded(m_data, m_decodedSide);
    if (!image.isNull())
        m_image = image;
    redraw();
}

void AvatarPicture::componentComplete()
{
    QQuickItem::componentComplete();
    if (!m_data.isEmpty() && m_image.isNull()) {
        m_decodedSide = wantedSide();
        m_image = decoded(m_data, m_decodedSide);
        emit bytesChanged();
        redraw();
    }
}

void AvatarPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        fitToSize();
        redraw();
    }
}

void AvatarPicture::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Another screen's scale, or a window whose scene graph has textures of its own.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) {
        fitToSize();
        redraw();
    }
}

void AvatarPicture::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    redraw();
}

void AvatarPicture::setBadge(const QColor& badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    emit badgeChanged();
    redraw();
}

void AvatarPicture::setBadgeRing(const QColor& ring)
{
    if (ring == m_badgeRing)
        return;
    m_badgeRing = ring;
    emit badgeChanged();
    redraw();
}

void AvatarPicture::setBadgeRingWidth(qreal width)
{
    if (width == m_badgeRingWidth)
        return;
    m_badgeRingWidth = width;
    emit badgeChanged();
    redraw();
}

void AvatarPicture::setBadgeRect(const QRectF& rect)
{
    if (rect == m_badgeRect)
        return;
    m_badgeRect = rect;
    emit badgeChanged();
    redraw();
}

QRectF AvatarPicture::drawnArea() const
{
    return hasBadge() ? boundingRect().united(m_badgeRect) : boundingRect();
}

QImage AvatarPicture::badged(const QRectF& area, qreal ratio) const
{
    const QSize pixels = QSizeF(area.width() * ratio, area.height() * ratio).toSize();
    const QImage plain = tile(QSizeF(width() * ratio, height() * ratio).toSize());
    if (plain.isNull() || pixels.isEmpty())
        return {};
    static QCache<Badged, QImage> kept(512 * 1024);
    const Badged key{plain.cacheKey(),
                     m_badge.rgba(),
                     m_badgeRing.rgba(),
                     m_badgeRingWidth,
                     m_badgeRect,
                     area,
                     ratio};
    if (const QImage* found = kept.object(key))
        return *found;

    QImage made(pixels, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    made.setDevicePixelRatio(ratio);
    {
        QPainter painter(&made);
        painter.translate(-area.topLeft());
        // The tile as its own texture would be drawn, the badge over it as its rectangle.
        painter.drawImage(QRectF(QPointF(0, 0), size()), plain, QRectF(plain.rect()));
        paintAsRectangle(&painter, m_badgeRect.toAlignedRect(), m_badge,
                         std::min(m_badgeRect.width(), m_badgeRect.height()) / 2, m_badgeRingWidth,
                         m_badgeRing, ratio);
    }
    QImage done = made.copy();
    if (done.sizeInBytes() <= kept.maxCost())
        kept.insert(key, new QImage(done), int(done.sizeInBytes()));
    return done;
}

void AvatarPicture::redraw()
{
    m_stale = true;
    update();
}

QImage AvatarPicture::tile(QSize pixels) const
{
    const QRectF target(0, 0, width(), height());
    if (m_image.isNull() || pixels.isEmpty() || target.isEmpty())
        return {};
    static QCache<Finished, QImage> finished(1024 * 1024);
    const Finished key{m_image.cacheKey(), pixels, target.size(), m_radius, antialiasing()};
    if (const QImage* kept = finished.object(key))
        return *kept;
    QImage made(pixels, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    {
        QPainter onTile(&made);
        onTile.setRenderHint(QPainter::Antialiasing, antialiasing());
        onTile.scale(pixels.width() / target.width(), pixels.height() / target.height());
        drawCropped(&onTile, m_image, target, m_radius);
    }
    // A picture painted on keeps its painter's engine (the rasteriser and the clip's buffers)
    // as long as it lives: the cache and the texture keep a copy without it.
    QImage done = made.copy();
    if (done.sizeInBytes() <= finished.maxCost())
        finished.insert(key, new QImage(done), int(done.sizeInBytes()));
    return done;
}

QSGNode* AvatarPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    QQuickWindow* shownIn = window();
    const qreal ratio = shownIn ? shownIn->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = QSizeF(width() * ratio, height() * ratio).toSize();
    const QRectF area = drawnArea();
    if (m_image.isNull() || pixels.isEmpty() || !shownIn) {
        delete node;
        return nullptr;
    }
    if (node && !m_stale)
        return node;
    m_stale = false;
    return showImage(node, shownIn, hasBadge() ? badged(area, ratio) : tile(pixels), area,
                     smooth());
}

} // namespace kq
