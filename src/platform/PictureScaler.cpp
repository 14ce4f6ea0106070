/*
 * Scales a picture down one source row at a time. Each row adds alpha-weighted colour sums into
 * the target column its pixels fall in. When a row maps to a later target row, the pending sums
 * are written out as premultiplied pixels and cleared. result() writes out whatever rows are left.
 * Rows must come in increasing order, because a target row that was written is never revisited.
 */
#include "platform/PictureScaler.h"

#include <algorithm>

namespace kq {

PictureScaler::PictureScaler(QSize source, QSize target)
    : m_source(source), m_target(target), m_image(target, QImage::Format_ARGB32_Premultiplied),
      m_columnOf(size_t(std::max(0, source.width()))),
      m_sums(size_t(std::max(0, target.width())) * 4), m_counts(size_t(std::max(0, target.width())))
{
    if (m_image.isNull())
        return;
    m_image.fill(Qt::transparent);
    for (int x = 0; x < source.width(); ++x)
        m_columnOf[size_t(x)] = int(qint64(x) * target.width() / source.width());
}

void PictureScaler::addRow(int y, const uchar* rgba)
{
    if (m_image.isNull() || y < 0 || y >= m_source.height())
        return;
    const int targetRow = int(qint64(y) * m_target.height() / m_source.height());
    // Also steps over target rows that no source row reached, leaving them transparent.
    while (m_targetRow < targetRow)
        flushRow();
    for (int x = 0; x < m_source.width(); ++x, rgba += 4) {
        const size_t column = size_t(m_columnOf[size_t(x)]);
        const quint64 alpha = rgba[3];
        quint64* sums = &m_sums[column * 4];
        sums[0] += rgba[0] * alpha;
        sums[1] += rgba[1] * alpha;
        sums[2] += rgba[2] * alpha;
        sums[3] += alpha;
        ++m_counts[column];
    }
}

void PictureScaler::flushRow()
{
    if (m_targetRow >= m_target.height())
        return;
    auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(m_targetRow));
    for (int x = 0; x < m_target.width(); ++x) {
        const quint64 count = m_counts[size_t(x)];
        // No source pixel landed here, so the pixel keeps the transparent fill.
        if (count == 0)
            continue;
        const quint64* sums = &m_sums[size_t(x) * 4];
        // Premultiplied: each channel's mean of colour times alpha, over 255.
        const auto channel = [&](int i) { return uint((sums[i] + count * 127) / (count * 255)); };
        line[x] = qRgba(int(channel(0)), int(channel(1)), int(channel(2)),
                        int((sums[3] + count / 2) / count));
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
    std::fill(m_counts.begin(), m_counts.end(), 0);
    ++m_targetRow;
}

QImage PictureScaler::result()
{
    // The last target rows are written only here.
    while (m_targetRow < m_target.height())
        flushRow();
    return m_image;
}

} // namespace kq
