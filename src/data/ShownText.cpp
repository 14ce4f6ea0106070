#include "data/ShownText.h"

#include <algorithm>

namespace kq {

namespace {

// A cut never leaves half a surrogate pair at the end.
void dropHalfPair(QString& text)
{
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
}

} // namespace

QString ShownText::of(const QString& text, qsizetype maxLength)
{
    // Most texts are short and clean: looked at only as far as they are kept.
    const qsizetype size = text.size();
    qsizetype clean = 0;
    while (clean < size && clean < maxLength && !isBidiControl(text[clean].unicode()))
        ++clean;
    if (clean == size)
        return text;
    QString out;
    if (clean == maxLength) {
        out = text.left(maxLength);
    } else {
        out.reserve(std::min(size, maxLength));
        for (qsizetype i = 0; i < size && out.size() < maxLength; ++i)
            if (const QChar c = text[i]; !isBidiControl(c.unicode()))
                out.append(c);
    }
    if (out.size() == maxLength)
        dropHalfPair(out);
    return out;
}

} // namespace kq
