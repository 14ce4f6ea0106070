#pragma once

#include <QString>

namespace kq {

// The initials of a name for an avatar tile: the first letter of each of the first two words,
// a word being a run of letters, upper-cased ("North-East Team" gives "NE"); "#" when the name
// has no letters (an empty name, a phone number).
QString initials(const QString& name);

} // namespace kq
