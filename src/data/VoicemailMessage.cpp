/*
 * Converts one voicemail message between the server's JSON object and VoicemailMessage, through
 * JsonReader and JsonWriter, under the same five keys both ways.
 */
#include "data/VoicemailMessage.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

VoicemailMessage VoicemailMessage::read(const JsonReader& r)
{
    // id and createdAt are read with required calls; caller, durationS and readAt are read with
    // optional calls into the std::optional fields.
    return {
        .id = r.id(QStringLiteral("id")),
        .caller = r.optionalText(QStringLiteral("caller")),
        .durationS = r.optionalNumber(QStringLiteral("durationS")),
        .createdAt = r.text(QStringLiteral("createdAt")),
        .readAt = r.optionalText(QStringLiteral("readAt")),
    };
}

QJsonObject VoicemailMessage::toJson() const
{
    // The optional fields go through putOptional, matching the optional reads in read().
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .putOptional(QStringLiteral("caller"), caller)
        .putOptional(QStringLiteral("durationS"), durationS)
        .put(QStringLiteral("createdAt"), createdAt)
        .putOptional(QStringLiteral("readAt"), readAt)
        .object();
}

} // namespace kq
