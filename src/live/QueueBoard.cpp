/*
 * Reads a queue board, its waiting callers and its agents through JsonReader, and compares each by
 * its tied fields. Both lists are kept in the order read, so reordering them makes boards unequal.
 */
#include "live/QueueBoard.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

QueueBoardWaiting QueueBoardWaiting::read(const JsonReader& r)
{
    // Designated initializers must follow member declaration order. callId and state are read with
    // id and text, while from, position, since and agent are read as optional and may stay empty.
    return {
        .callId = r.id(QStringLiteral("callId")),
        .from = r.optionalField<Named>(QStringLiteral("from")),
        .position = r.optionalInteger(QStringLiteral("position")),
        .since = r.optionalField<Stamp>(QStringLiteral("since")),
        .state = r.text(QStringLiteral("state")),
        .agent = r.optionalField<Named>(QStringLiteral("agent")),
    };
}

bool QueueBoardWaiting::operator==(const QueueBoardWaiting& other) const
{
    return sameFields(fields(), other.fields());
}

QueueBoardAgent QueueBoardAgent::read(const JsonReader& r)
{
    // extension and answeredToday may be missing; a missing answeredToday shows as 0 through
    // answeredTodayOrDefault.
    return {
        .userId = r.id(QStringLiteral("userId")),
        .name = r.name(QStringLiteral("name")),
        .extension = r.optionalText(QStringLiteral("extension")),
        .state = r.text(QStringLiteral("state")),
        .answeredToday = r.optionalInteger(QStringLiteral("answeredToday")),
    };
}

bool QueueBoardAgent::operator==(const QueueBoardAgent& other) const
{
    return sameFields(fields(), other.fields());
}

QueueBoard QueueBoard::read(const JsonReader& r)
{
    // Brace initialization follows member order: id, name, waiting, agents.
    return {r.id(QStringLiteral("id")), r.name(QStringLiteral("name")),
            r.recordList<Waiting>(QStringLiteral("waiting")),
            r.recordList<Agent>(QStringLiteral("agents"))};
}

bool QueueBoard::operator==(const QueueBoard& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
