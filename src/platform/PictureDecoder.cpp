#include "platform/PictureDecoder.h"
#include "platform/PictureFormats.h"

#include <QThreadPool>

#include <algorithm>

#include <png.h>

namespace kq {

namespace {

bool startsWith(const QByteArray& bytes, qsizetype at, const char* signature, qsizetype length)
{
    return bytes.size() >= at + length &&
           std::equal(signature, signature + length, bytes.constData() + at);
}

QImage decodeAs(const QByteArray& bytes, const PictureDecoder::Budget& budget,
                std::function<QSize(QSize)> target)
{
    if (bytes.isEmpty() || bytes.size() > budget.maxBytes)
        return {};
    const QByteArray format = PictureDecoder::formatOf(bytes);
    const pictureFormats::Job job{bytes, budget, pictureFormats::WorkDeadline(budget.time),
                                  std::move(target)};
    QImage image;
    if (format == "png")
        image = pictureFormats::png(job);
    else if (format == "jpeg")
        image = pictureFormats::jpeg(job);
    else if (format == "gif")
        image = pictureFormats::gif(job);
    else if (format == "webp")
        image = pictureFormats::webp(job);
    // The last step may end after the deadline; its result is as late as a failure.
    if (job.deadline.hasExpired())
        return {};
    return image;
}

} // namespace

QByteArray PictureDecoder::formatOf(const QByteArray& bytes)
{
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n", 8))
        return QByteArrayLiteral("png");
    if (startsWith(bytes, 0, "\xff\xd8\xff", 3))
        return QByteArrayLiteral("jpeg");
    if (startsWith(bytes, 0, "GIF87a", 6) || startsWith(bytes, 0, "GIF89a", 6))
        return QByteArrayLiteral("gif");
    if (startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4))
        return QByteArrayLiteral("webp");
    return {};
}

QImage PictureDecoder::decode(const QByteArray& bytes, int side, const Budget& budget)
{
    if (side <= 0)
        return {};
    // Scaled down to cover the square, never up: a thin picture keeps its size.
    return decodeAs(bytes, budget, [side](QSize size) {
        if (size.width() <= side || size.height() <= side)
            return size;
        return size.scaled(side, side, Qt::KeepAspectRatioByExpanding)
            .boundedTo(size)
            .expandedTo(QSize(1, 1));
    });
}

QImage PictureDecoder::decodeWithin(const QByteArray& bytes, int longest, const Budget& budget)
{
    if (longest <= 0)
        return {};
    return decodeAs(bytes, budget, [longest](QSize size) {
        if (std::max(size.width(), size.height()) <= longest)
            return size;
        return size.scaled(longest, longest, Qt::KeepAspectRatio)
            .boundedTo(size)
            .expandedTo(QSize(1, 1));
    });
}

PictureDecoder::Budget PictureDecoder::shownBudget()
{
    Budget budget;
    budget.maxBytes = 2 * 1024 * 1024;
    budget.maxSide = 1024;
    budget.maxPixels = qint64(1024) * 1024;
    budget.maxMemory = qint64(1024) * 1024 * 4;
    budget.time = std::chrono::milliseconds(100);
    return budget;
}

QByteArray PictureDecoder::tile(const QByteArray& bytes, int side, const Budget& budget)
{
    const QImage image = decode(bytes, side, budget);
    if (image.isNull())
        return {};
    // Written by libpng itself: Qt's image writer asks every image-format plugin whether it
    // writes PNG first, which loads all of them (TIFF, WebP, MNG ... and their libraries) into
    // the process for its lifetime.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(rgba.width());
    png.height = png_uint_32(rgba.height());
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    const auto stride = png_int_32(rgba.bytesPerLine());
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.constBits(), stride, nullptr))
        return {};
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.constBits(), stride, nullptr))
        return {};
    out.truncate(qsizetype(size));
    return out;
}

namespace {
struct PictureDecoderThreads : QThreadPool {
    PictureDecoderThreads()
    {
        setMaxThreadCount(2);
        // Pictures come in bursts (a list's avatars): a thread idle for two seconds ends, with
        // its stack and the blocks it freed last, instead of after Qt's half a minute.
        setExpiryTimeout(2000);
    }
};
Q_GLOBAL_STATIC(PictureDecoderThreads, pictureDecoderThreads)
} // namespace

QThreadPool* PictureDecoder::pool()
{
    return pictureDecoderThreads();
}

} // namespace kq
