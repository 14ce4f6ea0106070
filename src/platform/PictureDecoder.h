#pragma once

#include <QByteArray>
#include <QImage>

#include <chrono>

class QThreadPool;

namespace kq {

// Decodes pictures that come from outside (a server, the address book, a picked file) safely:
// only the raster formats a profile picture comes in (PNG, JPEG, GIF, WebP), chosen by the
// bytes' own signature and read by that format's library alone, so markup formats that can
// name local files (SVG) are never parsed. Each decode keeps to a budget of bytes, pixels,
// memory and time, and scales down as it decodes: the full picture is never held. Any thread.
class PictureDecoder {
public:
    struct Budget {
        qsizetype maxBytes = 8 * 1024 * 1024;
        int maxSide = 4096;
        qint64 maxPixels = qint64(4096) * 4096;
        // What one decode may hold besides its result (a progressive JPEG's coefficients, an
        // interlaced picture's rows).
        qint64 maxMemory = qint64(4096) * 4096 * 4;
        // Of the decoding thread's own CPU time, looked at between the decode's steps (rows,
        // scans, pieces of the bytes): a decode still running then stops and gives nothing.
        std::chrono::milliseconds time{3000};
    };

    // The side of the tiles kept of pictures from outside: the largest avatar drawn, in device
    // pixels.
    static constexpr int tileSide = 256;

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
    // The picture upright, scaled down to fit within `longest` on its longer side.
    static QImage decodeWithin(const QByteArray& bytes, int longest, const Budget& budget);
    // decode() written as PNG: a small picture that is safe to keep; empty when decode fails.
    static QByteArray tile(const QByteArray& bytes, int side, const Budget& budget);
    static QByteArray tile(const QByteArray& bytes, int side = tileSide)
    {
        return tile(bytes, side, Budget());
    }
    // What a tile held for the screen may cost to decode where it is drawn (the GUI thread):
    // tiles made by tile(), or a picture of the same order; anything larger is refused.
    static Budget shownBudget();
    // Threads to decode on, away from the GUI thread: few, so that pictures decoding together
    // cannot take all memory.
    static QThreadPool* pool();
};

} // namespace kq
