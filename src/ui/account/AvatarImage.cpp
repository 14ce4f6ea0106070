#include "AvatarImage.h"

#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

namespace kq::AvatarImage {

std::optional<QImage> downsample(const QByteArray& bytes)
{
    // The decoder of every picture from outside: the picked file is as foreign as a server's.
    PictureDecoder::Budget budget;
    budget.maxBytes = largestFile;
    budget.maxSide = largestStoredSide;
    budget.maxPixels = largestStoredPixels;
    budget.maxMemory = qint64(allocationLimitMb) * 1024 * 1024;
    budget.time = decodeTime;
    QImage image = PictureDecoder::decodeWithin(bytes, longestSide, budget);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> jpegData(const QImage& image, double quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(0, int(std::lround(quality * 100)), 100));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> renderSquareJPEG(const QImage& image, int side, const QRectF& crop,
                                           const Encoder& encode, qsizetype limit)
{
    if (side <= 0 || !(crop.width() > 0) || image.isNull())
        return std::nullopt;
    QImage square(side, side, QImage::Format_RGB32);
    square.fill(Qt::black);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Qt's y grows downwards, like the crop's: the crop's top-left corner goes to the
        // bitmap's top-left corner and its width spreads over the bitmap's.
        const double s = double(side) / crop.width();
        painter.drawImage(
            QRectF(-crop.x() * s, -crop.y() * s, image.width() * s, image.height() * s), image);
    }
    double quality = firstQuality;
    std::optional<QByteArray> jpeg = encode(square, quality);
    if (!jpeg)
        return std::nullopt;
    while (jpeg->size() > limit && quality > qualityFloor) {
        quality -= qualityStep;
        jpeg = encode(square, quality);
        if (!jpeg)
            return std::nullopt;
    }
    return jpeg;
}

} // namespace kq::AvatarImage
