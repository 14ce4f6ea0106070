/*
 * Asks each non-null source in turn and returns the first present answer, so an empty name still
 * ends the search.
 */
#include "telephony/CallerNameOrder.h"

namespace kq {

std::optional<QString> CallerNameOrder::name(const QString& number) const
{
    for (const CallerNames* source : {m_colleagues, m_contacts, m_copy}) {
        if (!source)
            continue;
        if (std::optional<QString> found = source->name(number))
            return found;
    }
    return std::nullopt;
}

} // namespace kq
