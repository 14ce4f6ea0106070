#pragma once

// Pictures of the forms the picture decoder's tests and benchmark need; users link GIF::GIF.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <algorithm>
#include <vector>

#include <gif_lib.h>

namespace kq::fakes {

// The picture written by Qt in this format, progressive where the format has that.
inline QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Stripes and a gradient: a picture whose decode does real work in every format.
inline QImage busyPicture(const QSize& size, QImage::Format format)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 3) % 256, ((x + y) / 16) % 256));
    return image;
}

// Qt writes no GIF: one of a single colour (given as palette entry 1, of two) written by giflib,
// interlaced or not. Index 0 is transparent where `transparent` is set.
inline QByteArray gifPicture(const QSize& size, QColor colour, bool interlaced = false,
                             bool transparent = false)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* file = EGifOpen(
        &bytes,
        [](GifFileType* f, const GifByteType* data, int length) {
            static_cast<QByteArray*>(f->UserData)
                ->append(reinterpret_cast<const char*>(data), length);
            return length;
        },
        &error);
    GifColorType colours[2] = {
        {0, 0, 0},
        {GifByteType(colour.red()), GifByteType(colour.green()), GifByteType(colour.blue())}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, size.width(), size.height(), 1, 0, map);
    if (transparent) {
        const GifByteType control[4] = {1, 0, 0, 0};
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(file, 0, 0, size.width(), size.height(), interlaced, nullptr);
    // The left half in the colour, the right half index 0.
    std::vector<GifPixelType> row(size_t(size.width()), 0);
    std::fill(row.begin(), row.begin() + size.width() / 2, 1);
    for (int y = 0; y < size.height(); ++y)
        EGifPutLine(file, row.data(), size.width());
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return bytes;
}

} // namespace kq::fakes
