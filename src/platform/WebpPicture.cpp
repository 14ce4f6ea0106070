#include "platform/PictureFormats.h"

#include <algorithm>

#include <webp/decode.h>

namespace kq::pictureFormats {

QImage webp(const Job& job)
{
    const auto* data = reinterpret_cast<const uint8_t*>(job.bytes.constData());
    const auto length = size_t(job.bytes.size());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return {};
    const QSize size(config.input.width, config.input.height);
    // Lossless pictures are decoded whole before they are scaled.
    const bool lossless = config.input.format == 2;
    if (config.input.has_animation || !job.fits(size) ||
        (lossless && !job.mayHold(qint64(size.width()) * size.height() * 4)))
        return {};
    const QSize target = job.target(size);
    QImage image(target, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    // Scaled by the library while it decodes, into the image's own memory.
    config.options.use_scaling = target != size;
    config.options.scaled_width = target.width();
    config.options.scaled_height = target.height();
    config.output.colorspace = MODE_rgbA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
    if (!decoder)
        return {};
    // Given the bytes a piece at a time, so the deadline is looked at between pieces.
    constexpr size_t piece = 4096;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (size_t at = 0; at < length && status == VP8_STATUS_SUSPENDED; at += piece) {
        if (job.deadline.hasExpired())
            break;
        status = WebPIAppend(decoder, data + at, std::min(piece, length - at));
    }
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace kq::pictureFormats
