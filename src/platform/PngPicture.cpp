#include "platform/PictureFormats.h"
#include "platform/PictureScaler.h"

#include <csetjmp>
#include <memory>
#include <optional>
#include <vector>

#include <png.h>

namespace kq::pictureFormats {

namespace {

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

// What the decode holds, outside the frame that setjmp returns to.
struct PngDecode {
    const Job* job = nullptr;
    qsizetype at = 0;
    std::optional<PictureScaler> scaler;
    std::vector<uchar> rows;
};

void readPng(png_structp png, png_bytep out, size_t length)
{
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    const QByteArray& bytes = decode->job->bytes;
    if (decode->job->deadline.hasExpired())
        png_error(png, "out of time");
    if (qint64(length) > bytes.size() - decode->at)
        png_error(png, "truncated");
    std::copy_n(bytes.constData() + decode->at, length, out);
    decode->at += qsizetype(length);
}

void pngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

} // namespace

QImage png(const Job& job)
{
    if (!pngChunksFit(job.bytes))
        return {};
    const auto decode = std::make_unique<PngDecode>();
    decode->job = &job;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, decode.get(), readPng);
    // Compressed text and colour profiles are inflated into memory as they are read.
    png_set_chunk_malloc_max(png, 1024 * 1024);
    png_set_user_limits(png, png_uint_32(job.budget.maxSide), png_uint_32(job.budget.maxSide));
    png_read_info(png, info);
    const QSize size(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    if (!job.fits(size))
        png_longjmp(png, 1);
    const int type = png_get_color_type(png, info);
    // Every form as 8-bit RGBA: palettes, grey, low and high bit depths, transparency.
    png_set_expand(png);
    png_set_scale_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    if (stride != size_t(size.width()) * 4)
        png_longjmp(png, 1);
    // An interlaced picture fills in every row on each of its passes: it is held whole.
    const int held = passes > 1 ? size.height() : 1;
    if (!job.mayHold(qint64(stride) * held))
        png_longjmp(png, 1);
    decode->rows.resize(stride * size_t(held));
    decode->scaler.emplace(size, job.target(size));
    if (decode->scaler->isNull())
        png_longjmp(png, 1);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < size.height(); ++y) {
            if (job.deadline.hasExpired())
                png_longjmp(png, 1);
            uchar* row = decode->rows.data() + (held > 1 ? size_t(y) * stride : 0);
            png_read_row(png, row, nullptr);
            if (held == 1)
                decode->scaler->addRow(y, row);
        }
    }
    if (held > 1)
        for (int y = 0; y < size.height(); ++y)
            decode->scaler->addRow(y, decode->rows.data() + size_t(y) * stride);
    png_destroy_read_struct(&png, &info, nullptr);
    return decode->scaler->result();
}

} // namespace kq::pictureFormats
