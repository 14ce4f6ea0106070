/*
 * Splits a topic name into a kind and an id and rebuilds the name from them. The whole names are
 * matched exactly before the prefixed ones are tried. Anything unrecognised keeps its full name as
 * id, so name() gives it back unchanged.
 */
#include "live/Topic.h"

#include <array>
#include <utility>

namespace kq::live {

namespace {
constexpr std::array<std::pair<Topic::Kind, const char*>, 3> prefixes{{
    {Topic::Kind::Call, "call:"},
    {Topic::Kind::Queue, "queue:"},
    {Topic::Kind::Conference, "conference:"},
}};
} // namespace

Topic Topic::parse(const QString& name)
{
    if (name == presence())
        return {Kind::Presence, {}};
    if (name == myCalls())
        return {Kind::MyCalls, {}};
    for (const auto& [kind, prefix] : prefixes)
        if (name.startsWith(QLatin1String(prefix)))
            return {kind, name.mid(qstrlen(prefix))};
    return {Kind::Other, name};
}

QString Topic::name() const
{
    switch (kind) {
    case Kind::Presence:
        return presence();
    case Kind::MyCalls:
        return myCalls();
    case Kind::Call:
        return call(id);
    case Kind::Queue:
        return queue(id);
    case Kind::Conference:
        return conference(id);
    case Kind::Other:
        break;
    }
    return id;
}

} // namespace kq::live
