#include "AvatarPicture.h"

#include "platform/PictureDecoder.h"

#include <QPainter>
#include <QPainterPath>

namespace kq {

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
    // Raster formats only, within the decoder's budget; tiles are small, so a camera picture
    // is not decoded at full size. Server pictures arrive here already as small tiles.
    if (!data.isEmpty())
        m_image = PictureDecoder::decode(m_data, 256);
    emit bytesChanged();
    update();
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
