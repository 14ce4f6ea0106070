/*
 * Turns a caller or agent value, either a plain string or a party object, into the one line of
 * text that is shown for it.
 */
#include "live/Named.h"

#include "data/JsonReader.h"
#include "live/Equality.h"
#include "live/Party.h"

namespace kq::live {

Named Named::fromJson(const QJsonValue& value, const QString& path)
{
    if (value.isString())
        return {ShownText::of(value.toString())};
    // An object is read as a whole Party at the same path, so a malformed one fails just as a
    // party would anywhere else.
    const Party party = Party::read(JsonReader(value, path));
    return {party.name.value_or(party.number)};
}

bool Named::operator==(const Named& other) const
{
    return sameText(text, other.text);
}

} // namespace kq::live
