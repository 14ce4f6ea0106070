#include "platform/PictureDecoder.h"

#include <QDeadlineTimer>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>

#include <png.h>

namespace kq {

namespace {

// The bytes as a device that stops giving data once the deadline has passed, so a decoder
// working through a hostile picture fails soon instead of running for minutes.
class PictureDeadlineDevice : public QIODevice {
public:
    PictureDeadlineDevice(const QByteArray& bytes, QDeadlineTimer deadline)
        : m_bytes(bytes), m_deadline(deadline)
    {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (m_deadline.hasExpired())
            return -1;
        const qint64 at = pos();
        const qint64 count = std::clamp<qint64>(m_bytes.size() - at, 0, max);
        std::copy_n(m_bytes.constData() + at, count, data);
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& m_bytes;
    QDeadlineTimer m_deadline;
};

bool startsWith(const QByteArray& bytes, qsizetype at, const char* signature, qsizetype length)
{
    return bytes.size() >= at + length &&
           std::equal(signature, signature + length, bytes.constData() + at);
}

// Every chunk of a PNG lies within the bytes: libpng clears a chunk's whole declared length
// before it finds the data missing, which for a chunk claiming gigabytes takes seconds.
bool pngChunksFit(const QByteArray& bytes)
{
    qsizetype at = 8;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint32 length =
            (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        if (qint64(length) + 12 > bytes.size() - at)
            return false;
        at += qsizetype(length) + 12;
    }
    return true;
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
    if (bytes.isEmpty() || bytes.size() > budget.maxBytes || side <= 0)
        return {};
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty() || (format == "png" && !pngChunksFit(bytes)))
        return {};
    PictureDeadlineDevice device(bytes, QDeadlineTimer(budget.time));
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, format);
    // That format's reader or none: no other plugin gets to guess at the bytes.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // Wide pixels (16-bit channels) of the largest allowed picture, and no more.
    reader.setAllocationLimit(int(budget.maxPixels * 8 / (1024 * 1024)) + 1);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > budget.maxSide ||
        size.height() > budget.maxSide || qint64(size.width()) * size.height() > budget.maxPixels)
        return {};
    // Scaled down to cover the square, never up: a thin picture keeps its size.
    if (size.width() > side && size.height() > side)
        reader.setScaledSize(
            size.scaled(side, side, Qt::KeepAspectRatioByExpanding).expandedTo(QSize(1, 1)));
    // A decoder may make a picture of another size than it announced (a GIF's screen): the
    // budget holds for what it made.
    const QImage image = reader.read();
    if (image.width() > budget.maxSide || image.height() > budget.maxSide ||
        qint64(image.width()) * image.height() > budget.maxPixels)
        return {};
    return image;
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
