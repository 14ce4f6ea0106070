#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>

#include <algorithm>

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
    if (format.isEmpty())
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
    return reader.read();
}

QByteArray PictureDecoder::tile(const QByteArray& bytes, int side, const Budget& budget)
{
    const QImage image = decode(bytes, side, budget);
    if (image.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? out : QByteArray();
}

namespace {
struct PictureDecoderThreads : QThreadPool {
    PictureDecoderThreads() { setMaxThreadCount(2); }
};
Q_GLOBAL_STATIC(PictureDecoderThreads, pictureDecoderThreads)
} // namespace

QThreadPool* PictureDecoder::pool()
{
    return pictureDecoderThreads();
}

} // namespace kq
