/*
 * Compares two texts by canonical equivalence.
 */
#include "live/Equality.h"

namespace kq::live {

bool sameText(const QString& a, const QString& b)
{
    // Identical texts skip normalizing both.
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace kq::live
