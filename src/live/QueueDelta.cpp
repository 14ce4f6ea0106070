/*
 * Reads a queue change from its JSON record and compares two changes field by field through the
 * shared equality helper.
 */
#include "live/QueueDelta.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

QueueDelta QueueDelta::read(const JsonReader& r)
{
    return {r.text(QStringLiteral("op")), r.optionalRecord<QueueBoard>(QStringLiteral("board"))};
}

bool QueueDelta::operator==(const QueueDelta& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
