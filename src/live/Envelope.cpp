/*
 * Reads the fields every server frame carries; only the message type is read with text().
 */
#include "live/Envelope.h"

#include "data/JsonReader.h"

namespace kq::live {

Envelope Envelope::read(const JsonReader& r)
{
    return {r.text(QStringLiteral("type")), r.optionalText(QStringLiteral("topic")),
            r.optionalText(QStringLiteral("code"))};
}

} // namespace kq::live
