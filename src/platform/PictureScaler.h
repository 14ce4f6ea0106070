#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace kq {

// Scales a picture down while it is decoded, from rows of straight-alpha RGBA given top to
// bottom: each pixel of the result is the mean of the source pixels that fall in it. Holds the
// result and one row of sums, never the source, so a large picture costs no more memory than
// the small one it becomes.
class PictureScaler {
public:
    // `target` no larger than `source` on either side.
    PictureScaler(QSize source, QSize target);

    // The result, premultiplied ARGB32 of the target size; null when it could not be had.
    bool isNull() const { return m_image.isNull(); }
    // Row `y` of the source, `source.width()` pixels of 4 bytes (R, G, B, A); rows in order.
    void addRow(int y, const uchar* rgba);
    // The result once every row was given.
    QImage result();

private:
    void flushRow();

    QSize m_source;
    QSize m_target;
    QImage m_image;
    // The target column of each source column.
    std::vector<int> m_columnOf;
    // Per target pixel of the row being made: the sums of R·A, G·A, B·A, A and the count.
    std::vector<quint64> m_sums;
    std::vector<quint32> m_counts;
    int m_targetRow = 0;
};

} // namespace kq
