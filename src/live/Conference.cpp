#include "live/Conference.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

#include <algorithm>

namespace kq::live {

namespace {

// The first participants up to the bound; the rest of the list is not read.
QList<Participant> roster(const JsonReader& r)
{
    const QString key = QStringLiteral("participants");
    const QJsonArray all = r.array(key);
    const QString path = r.keyPath(key);
    const qsizetype kept = std::min(all.size(), Conference::maxParticipants);
    QList<Participant> participants;
    participants.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        participants.append(
            Participant::read(JsonReader(all.at(i), JsonReader::indexPath(path, i))));
    return participants;
}

} // namespace

Conference Conference::read(const JsonReader& r)
{
    return {
        .id = r.id(QStringLiteral("id")),
        .roomId = r.optionalId(QStringLiteral("roomId")),
        .hostUserId = r.optionalId(QStringLiteral("hostUserId")),
        .locked = r.boolean(QStringLiteral("locked")),
        .startedAt = r.optionalField<Stamp>(QStringLiteral("startedAt")),
        .participants = roster(r),
    };
}

bool Conference::operator==(const Conference& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
