#pragma once

#include "platform/PictureDecoder.h"

#include <QImage>
#include <QSize>

#include <chrono>
#include <functional>

#include <time.h>

// The readers of the formats PictureDecoder takes, each on its format's own library, decoding
// step by step (a row, a scan, a piece of the bytes) with the deadline looked at between steps,
// and scaling down as it goes. Any thread.
namespace kq::pictureFormats {

// A deadline in the decoding thread's own CPU time: the budget bounds the work a picture costs,
// not the time the thread waits for a core. On a busy machine a small picture decoded on a
// preempted thread would otherwise be refused, and shown as none.
class WorkDeadline {
public:
    explicit WorkDeadline(std::chrono::nanoseconds budget) : m_end(spent() + budget) {}
    bool hasExpired() const { return spent() >= m_end; }

private:
    static std::chrono::nanoseconds spent()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    std::chrono::nanoseconds m_end;
};

struct Job {
    const QByteArray& bytes;
    const PictureDecoder::Budget& budget;
    WorkDeadline deadline;
    // The size to make of a picture of this size: never larger.
    std::function<QSize(QSize)> target;

    // The picture's size is within the budget's sides and pixels.
    bool fits(QSize size) const
    {
        return size.width() > 0 && size.height() > 0 && size.width() <= budget.maxSide &&
               size.height() <= budget.maxSide &&
               qint64(size.width()) * size.height() <= budget.maxPixels;
    }
    // A reader may hold this much besides the result.
    bool mayHold(qint64 bytes) const { return bytes <= budget.maxMemory; }
};

// Each gives the picture at job.target() of its size, premultiplied, or a null image when the
// bytes are no such picture or break the budget.
QImage png(const Job& job);
QImage jpeg(const Job& job);
QImage gif(const Job& job);
QImage webp(const Job& job);

} // namespace kq::pictureFormats
