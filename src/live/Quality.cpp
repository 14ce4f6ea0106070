/*
 * Converts quality levels to and from their texts through one table of three pairs, and reads a
 * Quality record whose four measures are optional numbers.
 */
#include "live/Quality.h"

#include "data/JsonReader.h"
#include "live/EnumText.h"
#include "live/Equality.h"

namespace kq::live {

namespace {
// Text-to-level, level-to-text and JSON conversion all use these same pairs.
constexpr EnumText<Quality::Level, 3> levelTexts{{{{Quality::Level::Good, "good"},
                                                   {Quality::Level::Fair, "fair"},
                                                   {Quality::Level::Poor, "poor"}}}};
} // namespace

std::optional<Quality::Level> Quality::levelFromText(const QString& text)
{
    return levelTexts.fromText(text);
}

QString Quality::levelText(Level level)
{
    return levelTexts.text(level);
}

Quality::Level Quality::levelFromJson(const QJsonValue& value, const QString& path)
{
    return levelTexts.fromJson(value, path);
}

Quality Quality::read(const JsonReader& r)
{
    // The level is required. Each measure may be absent, which leaves its optional empty; the
    // OrDefault getters then show 0.
    return {r.field<QualityLevel>(QStringLiteral("level")), r.optionalNumber(QStringLiteral("mos")),
            r.optionalNumber(QStringLiteral("jitterMs")),
            r.optionalNumber(QStringLiteral("lossPct")), r.optionalNumber(QStringLiteral("rttMs"))};
}

bool Quality::operator==(const Quality& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
