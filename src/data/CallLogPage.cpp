/*
 * Converts a call log page and its rows to and from JSON, and the same form serves as the
 * history's cache file. A page is the list of rows under "calls". Each row has five required texts
 * and eight optional fields, one of them the nested Mine record. The optional fields are read with
 * the optional readers and written with putOptional.
 */
#include "data/CallLogPage.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

CallLogPage::Row::Mine CallLogPage::Row::Mine::read(const JsonReader& r)
{
    // Positional: role first, then answeredByMe, matching the declaration order.
    return {r.text(QStringLiteral("role")), r.boolean(QStringLiteral("answeredByMe"))};
}

QJsonObject CallLogPage::Row::Mine::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("role"), role)
        .put(QStringLiteral("answeredByMe"), answeredByMe)
        .object();
}

CallLogPage::Row CallLogPage::Row::read(const JsonReader& r)
{
    // callUuid is read as an id and the other four required fields as text. Each optional field
    // has its own optional reader.
    return {
        .callUuid = r.id(QStringLiteral("callUuid")),
        .from = r.text(QStringLiteral("from")),
        .to = r.text(QStringLiteral("to")),
        .direction = r.text(QStringLiteral("direction")),
        .startAt = r.text(QStringLiteral("startAt")),
        .answerAt = r.optionalText(QStringLiteral("answerAt")),
        .endAt = r.optionalText(QStringLiteral("endAt")),
        .result = r.optionalText(QStringLiteral("result")),
        .voicemail = r.optionalBoolean(QStringLiteral("voicemail")),
        .fromName = r.optionalText(QStringLiteral("fromName")),
        .toName = r.optionalText(QStringLiteral("toName")),
        .mine = r.optionalRecord<Mine>(QStringLiteral("mine")),
        .answeredBy = r.optionalText(QStringLiteral("answeredBy")),
    };
}

QJsonObject CallLogPage::Row::toJson() const
{
    // The keys match those in read, so a row written here and read back compares equal under the
    // defaulted operator==, as the cache needs.
    return JsonWriter()
        .put(QStringLiteral("callUuid"), callUuid)
        .put(QStringLiteral("from"), from)
        .put(QStringLiteral("to"), to)
        .put(QStringLiteral("direction"), direction)
        .put(QStringLiteral("startAt"), startAt)
        .putOptional(QStringLiteral("answerAt"), answerAt)
        .putOptional(QStringLiteral("endAt"), endAt)
        .putOptional(QStringLiteral("result"), result)
        .putOptional(QStringLiteral("voicemail"), voicemail)
        .putOptional(QStringLiteral("fromName"), fromName)
        .putOptional(QStringLiteral("toName"), toName)
        .putOptional(QStringLiteral("mine"), mine)
        .putOptional(QStringLiteral("answeredBy"), answeredBy)
        .object();
}

CallLogPage CallLogPage::read(const JsonReader& r)
{
    // The whole page is the single "calls" list, read one Row at a time.
    return {r.recordList<Row>(QStringLiteral("calls"))};
}

QJsonObject CallLogPage::toJson() const
{
    // Writes the rows back under the same key that read takes them from.
    return JsonWriter().put(QStringLiteral("calls"), calls).object();
}

} // namespace kq
