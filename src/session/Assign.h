#pragma once

#include <utility>

namespace kq {

// The property rule of the session's parts: a value equal to the stored one is not stored
// again and notifies nobody; a different one is stored, then `changed` is emitted.
template <class Owner, class T, class V>
bool assign(Owner* owner, T& member, V&& value, void (Owner::*changed)())
{
    if (member == value)
        return false;
    member = std::forward<V>(value);
    (owner->*changed)();
    return true;
}

} // namespace kq
