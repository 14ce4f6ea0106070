/*
 * Decodes a JPEG into an upright QImage with libjpeg, within the job's size, memory and time
 * limits. Library errors and the job's deadline longjmp back to the setjmp in jpeg(), which
 * destroys the decompressor and returns a null image. Everything the decode owns lives in a heap
 * JpegDecode, so it survives the jump and is freed by its unique_ptr. Rows are decoded at a
 * reduced scale where possible, converted from CMYK when needed, and fed to a PictureScaler; the
 * Exif orientation is applied last.
 */
#include "platform/PictureFormats.h"
#include "platform/PictureScaler.h"

#include <QTransform>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace kq::pictureFormats {

namespace {

// What the decode holds, outside the frame that setjmp returns to.
struct JpegDecode {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf failure;
    // Read by jpegProgressed for the deadline, and set before the progress monitor is installed.
    const Job* job = nullptr;
    // Made only once the output size is known, after jpeg_start_decompress.
    std::optional<PictureScaler> scaler;
    // row takes each decoded scanline, and rgba holds that scanline converted when the picture is
    // CMYK.
    std::vector<uchar> row;
    std::vector<uchar> rgba;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    // Replaces the library's default exit. client_data points at the JpegDecode, whose jump buffer
    // returns control to jpeg().
    std::longjmp(static_cast<JpegDecode*>(info->client_data)->failure, 1);
}

// Warnings and messages are dropped rather than printed.
void jpegQuiet(j_common_ptr, int) {}
void jpegQuietOutput(j_common_ptr) {}

// Called by the library while it reads each scan and makes each row: a progressive picture
// is read whole before its first row, and may have many scans.
void jpegProgressed(j_common_ptr info)
{
    if (static_cast<JpegDecode*>(info->client_data)->job->deadline.hasExpired())
        jpegFailed(info);
}

quint32 readNumber(const uchar* at, int bytes, bool bigEndian)
{
    quint32 value = 0;
    // For example, bytes 12 34 read big-endian give 0x1234 and read little-endian give 0x3412.
    for (int i = 0; i < bytes; ++i)
        value |= quint32(at[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return value;
}

// The orientation the camera recorded (1 to 8, as in Exif), 1 when none.
int orientationOf(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        const uchar* data = marker->data;
        const quint32 length = marker->data_length;
        // Only APP1 markers that start with the Exif header and can hold the 8-byte TIFF header
        // are read; 14 is those 6 bytes plus 8.
        if (marker->marker != JPEG_APP0 + 1 || length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
            continue;
        const uchar* tiff = data + 6;
        const quint32 size = length - 6;
        // The TIFF byte order decides how every number below is read. Any other order mark ends
        // the search with 1.
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
            return 1;
        const quint32 ifd = readNumber(tiff + 4, 4, big);
        // The first directory's offset must leave room for its 2-byte entry count. Only this first
        // directory is searched.
        if (ifd > size - 2)
            return 1;
        const quint32 entries = readNumber(tiff + ifd, 2, big);
        for (quint32 i = 0; i < entries; ++i) {
            // Entries are 12 bytes each after the count. quint64 keeps the offset from wrapping,
            // and an entry past the marker's end stops the search.
            const quint64 at = quint64(ifd) + 2 + quint64(i) * 12;
            if (at + 12 > size)
                return 1;
            if (readNumber(tiff + at, 2, big) == 0x0112) {
                // The value is the first 2 bytes of the entry's 4-byte value field. Anything
                // outside 1 to 8 counts as 1.
                const int value = int(readNumber(tiff + at + 8, 2, big));
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
        return 1;
    }
    return 1;
}

QImage upright(const QImage& image, int orientation)
{
    // Mirrors and rotates to undo each recorded orientation. 1 and any unknown value leave the
    // picture as it is.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

} // namespace

QImage jpeg(const Job& job)
{
    const auto decode = std::make_unique<JpegDecode>();
    decode->job = &job;
    jpeg_decompress_struct& info = decode->info;
    info.err = jpeg_std_error(&decode->errors);
    decode->errors.error_exit = jpegFailed;
    decode->errors.emit_message = jpegQuiet;
    decode->errors.output_message = jpegQuietOutput;
    // Reached again through longjmp from any failure below, with the decompressor still to be
    // destroyed before returning a null image.
    if (setjmp(decode->failure)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    info.client_data = decode.get();
    // A progressive picture keeps all its coefficients: bounded, or the library gives up.
    info.mem->max_memory_to_use = long(job.budget.maxMemory);
    decode->progress.progress_monitor = jpegProgressed;
    info.progress = &decode->progress;
    jpeg_mem_src(&info, reinterpret_cast<const uchar*>(job.bytes.constData()),
                 static_cast<unsigned long>(job.bytes.size()));
    // APP1 markers are kept, up to the largest marker size, so orientationOf can read the Exif
    // data after decoding.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        jpegFailed(reinterpret_cast<j_common_ptr>(&info));
    const QSize size(int(info.image_width), int(info.image_height));
    // Pictures outside the job's limits fail before any pixel is decoded.
    if (!job.fits(size))
        jpegFailed(reinterpret_cast<j_common_ptr>(&info));
    const QSize target = job.target(size);
    // The library decodes at an eighth, a quarter or a half of the size where that still
    // covers the target: far less work and memory for a large photo shown small.
    info.scale_num = 1;
    info.scale_denom = 1;
    // For example, 4000 by 3000 shown at 600 by 450 first tries an eighth (500 by 375, too small),
    // then a quarter (1000 by 750), which it decodes at. If no reduction covers the target, the
    // picture stays at full size.
    for (const unsigned denominator : {8u, 4u, 2u}) {
        const auto scaled = [&](int side) {
            return int((unsigned(side) + denominator - 1) / denominator);
        };
        if (scaled(size.width()) >= target.width() && scaled(size.height()) >= target.height()) {
            info.scale_denom = denominator;
            break;
        }
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK is converted by hand below. Every other colour space comes straight out as RGBA, four
    // bytes per pixel.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const QSize made(int(info.output_width), int(info.output_height));
    // The target is bounded by the decoded size, so the scaler's output is no larger than what the
    // library made.
    decode->scaler.emplace(made, target.boundedTo(made));
    // Both output spaces give 4 components. Anything else, or a scaler that could not be made,
    // fails.
    if (decode->scaler->isNull() || info.output_components != 4)
        jpegFailed(reinterpret_cast<j_common_ptr>(&info));
    decode->row.resize(size_t(made.width()) * 4);
    decode->rgba.resize(size_t(made.width()) * 4);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW rows[] = {decode->row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            jpegFailed(reinterpret_cast<j_common_ptr>(&info));
        const uchar* pixels = decode->row.data();
        if (cmyk) {
            // Adobe's files hold the inks inverted.
            const bool inverted = info.saw_Adobe_marker;
            uchar* out = decode->rgba.data();
            for (int x = 0; x < made.width(); ++x, pixels += 4, out += 4) {
                // A non-Adobe pixel of 0 0 0 0 gives k of 255 and white, while an Adobe pixel of
                // 255 128 0 255 gives 255 128 0.
                const int k = inverted ? pixels[3] : 255 - pixels[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = uchar((inverted ? pixels[c] : 255 - pixels[c]) * k / 255);
                out[3] = 255;
            }
            pixels = decode->rgba.data();
        }
        decode->scaler->addRow(y, pixels);
    }
    // Read after decoding from the markers saved with the header, so the decompressor is destroyed
    // only after this.
    const int orientation = orientationOf(info);
    jpeg_destroy_decompress(&info);
    return upright(decode->scaler->result(), orientation);
}

} // namespace kq::pictureFormats
