#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace kq::fakes {

// The bytes of a small PNG file in one colour; tests that use it link Qt6::Gui.
inline QByteArray pngBytes(Qt::GlobalColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG file cut off in the middle of its pixel data: a reader starts but cannot finish it.
inline QByteArray pngBytesCut()
{
    const QByteArray whole = pngBytes(Qt::darkGreen);
    return whole.left(whole.size() - 20);
}

} // namespace kq::fakes
