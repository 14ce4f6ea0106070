/*
 * Decodes the first picture of a GIF held in the job's bytes. giflib pulls those bytes through
 * readGif, which stops feeding it once the job's deadline has passed. gif walks the records up to
 * the first image, keeping the transparent index from any graphics control block on the way.
 * firstFrame then reads the frame's colour indices and draws them onto a zeroed RGBA row the width
 * of the logical screen. Each row goes to a PictureScaler, and any failure or expired deadline
 * returns an empty image.
 */
#include "platform/PictureFormats.h"
#include "platform/PictureScaler.h"

#include <memory>
#include <vector>

#include <gif_lib.h>

namespace kq::pictureFormats {

namespace {

struct GifSource {
    const Job* job = nullptr;
    qsizetype at = 0;
};

// Hands giflib at most what is left past `at`: with 100 bytes, `at` 95 and a request for 10, it
// copies 5 and returns 5. Returning 0 once the deadline has passed makes giflib see a short read
// and fail.
int readGif(GifFileType* file, GifByteType* out, int length)
{
    auto* source = static_cast<GifSource*>(file->UserData);
    if (source->job->deadline.hasExpired() || length < 0)
        return 0;
    const qsizetype count = std::min<qsizetype>(length, source->job->bytes.size() - source->at);
    std::copy_n(source->job->bytes.constData() + source->at, count, out);
    source->at += count;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType* file) const
    {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

// The first picture of the file, drawn where it lies on the file's screen.
QImage firstFrame(GifFileType* file, const Job& job, int transparent)
{
    const GifImageDesc& frame = file->Image;
    // A screen size of zero falls back to the frame's far edge: Left 10 and Width 20 give a width
    // of 30.
    const QSize screen(file->SWidth > 0 ? file->SWidth : frame.Left + frame.Width,
                       file->SHeight > 0 ? file->SHeight : frame.Top + frame.Height);
    const QSize size(frame.Width, frame.Height);
    if (!job.fits(screen) || !job.fits(size) || !job.mayHold(qint64(frame.Width) * frame.Height))
        return {};
    // The frame's own colour map wins over the file's global one; with neither, there is nothing
    // to draw.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : file->SColorMap;
    if (!colours || !colours->Colors)
        return {};
    // The rows as stored: an interlaced picture stores every eighth first.
    std::vector<GifPixelType> indices(size_t(frame.Width) * size_t(frame.Height));
    const auto readRow = [&](int y) {
        return !job.deadline.hasExpired() &&
               DGifGetLine(file, indices.data() + size_t(y) * size_t(frame.Width), frame.Width) ==
                   GIF_OK;
    };
    if (frame.Interlace) {
        // Passes fill rows 0, 8, 16…, then 4, 12…, then 2, 6…, then every odd row. Storing each
        // row at its own y puts the indices in display order.
        for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = first; y < frame.Height; y += step)
                if (!readRow(y))
                    return {};
    } else {
        for (int y = 0; y < frame.Height; ++y)
            if (!readRow(y))
                return {};
    }
    PictureScaler scaler(screen, job.target(screen));
    if (scaler.isNull())
        return {};
    // Four bytes (RGBA) per screen pixel. The zero fill each row leaves pixels outside the frame
    // or transparent at alpha 0.
    std::vector<uchar> row(size_t(screen.width()) * 4);
    for (int y = 0; y < screen.height(); ++y) {
        if (job.deadline.hasExpired())
            return {};
        std::fill(row.begin(), row.end(), 0);
        const int inFrame = y - frame.Top;
        if (inFrame >= 0 && inFrame < frame.Height) {
            const GifPixelType* from = indices.data() + size_t(inFrame) * size_t(frame.Width);
            for (int x = 0; x < frame.Width; ++x) {
                const int at = frame.Left + x;
                const int index = from[x];
                // Pixels past the screen's right edge, the transparent index (-1 matches none) and
                // indices beyond the colour map stay transparent.
                if (at >= screen.width() || index == transparent || index >= colours->ColorCount)
                    continue;
                const GifColorType& colour = colours->Colors[index];
                uchar* out = row.data() + size_t(at) * 4;
                out[0] = colour.Red;
                out[1] = colour.Green;
                out[2] = colour.Blue;
                out[3] = 255;
            }
        }
        scaler.addRow(y, row.data());
    }
    return scaler.result();
}

} // namespace

QImage gif(const Job& job)
{
    GifSource source{&job};
    int error = 0;
    const std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, readGif, &error));
    if (!file)
        return {};
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (job.deadline.hasExpired() || DGifGetRecordType(file.get(), &record) != GIF_OK)
            return {};
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(file.get()) != GIF_OK)
                return {};
            return firstFrame(file.get(), job, transparent);
        }
        // Any record other than an extension, such as the trailer, means the file has no picture
        // before it ends.
        if (record != EXTENSION_RECORD_TYPE)
            return {};
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(file.get(), &code, &block) != GIF_OK)
            return {};
        // The frame's transparent colour, from the control block before it.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
            transparent = block[4];
        // The extension's remaining sub-blocks must all be consumed before the next record type
        // can be read.
        while (block) {
            if (job.deadline.hasExpired() || DGifGetExtensionNext(file.get(), &block) != GIF_OK)
                return {};
        }
    }
}

} // namespace kq::pictureFormats
