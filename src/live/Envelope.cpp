#include "live/Envelope.h"

#include "data/JsonReader.h"

namespace kq::live {

Envelope Envelope::read(const JsonReader& r)
{
    return {r.string(QStringLiteral("type")), r.optionalString(QStringLiteral("topic")),
            r.optionalString(QStringLiteral("code"))};
}

} // namespace kq::live
