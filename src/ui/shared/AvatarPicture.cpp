#include "AvatarPicture.h"

#include "platform/PictureDecoder.h"

#include <QCache>
#include <QJSValue>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace kq {

namespace {

// The pictures decoded lately, by their bytes and the side decoded at: a list that reuses its
// rows shows the same few dozen pictures again and again while the user types or scrolls, and
// decoding a tile costs far more than finding it. Bounded by what it holds, bytes and pixels;
// the GUI thread's alone.
struct Decoded {
    QByteArray bytes;
    int side;
    bool operator==(const Decoded&) const = default;
};

size_t qHash(const Decoded& key, size_t seed = 0)
{
    return qHashMulti(seed, key.bytes, key.side);
}

QImage decoded(const QByteArray& bytes, int side)
{
    static QCache<Decoded, QImage> recent(2 * 1024 * 1024);
    const Decoded key{bytes, side};
    if (const QImage* image = recent.object(key))
        return *image;
    QImage image = PictureDecoder::decode(bytes, side);
    const qsizetype cost = image.sizeInBytes() + bytes.size();
    recent.insert(key, new QImage(image), cost);
    return image;
}

} // namespace

AvatarPicture::AvatarPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AvatarPicture::setBytes(const QByteArray& data)
{
    if (data == m_data)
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
    update();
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
    update();
}

void AvatarPicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    if (!m_data.isEmpty() && m_image.isNull()) {
        m_decodedSide = wantedSide();
        m_image = decoded(m_data, m_decodedSide);
        emit bytesChanged();
        update();
    }
}

void AvatarPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        fitToSize();
}

void AvatarPicture::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        fitToSize();
}

void AvatarPicture::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void AvatarPicture::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    const QRectF target(0, 0, width(), height());
    QSizeF scaled = m_image.size().scaled(target.size().toSize(), Qt::KeepAspectRatioByExpanding);
    const QRectF source((scaled.width() - target.width()) / 2 * m_image.width() / scaled.width(),
                        (scaled.height() - target.height()) / 2 * m_image.height() /
                            scaled.height(),
                        target.width() * m_image.width() / scaled.width(),
                        target.height() * m_image.height() / scaled.height());
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image, source);
}

} // namespace kq
