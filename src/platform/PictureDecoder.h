#pragma once

#include <QByteArray>
#include <QImage>

#include <chrono>

class QThreadPool;

namespace kq {

// Decodes pictures that come from outside (a server, another program) safely: only the raster
// formats a profile picture comes in (PNG, JPEG, GIF, WebP), chosen by the bytes' own signature
// and read by that format's reader alone, so markup formats that can name local files (SVG) are
// never parsed. Each decode keeps to a budget of bytes, pixels and time and is scaled to the
// size it is shown at. Any thread.
class PictureDecoder {
public:
    struct Budget {
        qsizetype maxBytes = 8 * 1024 * 1024;
        int maxSide = 4096;
        qint64 maxPixels = qint64(4096) * 4096;
        // A decode still running after this is given up.
        std::chrono::milliseconds time{3000};
    };

    // The format the bytes announce by their signature ("png", "jpeg", "gif", "webp"), or
    // empty when they are none of those.
    static QByteArray formatOf(const QByteArray& bytes);
    // The picture scaled down so that it just covers a square of `side` (never enlarged), or a null
    // image when the bytes are no picture of an allowed format or break the budget.
    static QImage decode(const QByteArray& bytes, int side, const Budget& budget);
    static QImage decode(const QByteArray& bytes, int side)
    {
        return decode(bytes, side, Budget());
    }
    // decode() written as PNG: a small picture that is safe to keep; empty when decode fails.
    static QByteArray tile(const QByteArray& bytes, int side, const Budget& budget);
    static QByteArray tile(const QByteArray& bytes, int side)
    {
        return tile(bytes, side, Budget());
    }
    // Threads to decode on, away from the GUI thread: few, so that pictures decoding together
    // cannot take all memory.
    static QThreadPool* pool();
};

} // namespace kq
