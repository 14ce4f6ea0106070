/*
 * Reads and writes the forwarding rules as JSON. read() takes each of the four rules as an
 * optional record. toJson() always writes all four keys, with an off rule as null, so reading back
 * what it wrote gives equal rules.
 */
#include "data/Forwarding.h"

#include "data/JsonReader.h"

namespace kq {

namespace {

template <class T> QJsonValue ruleJson(const std::optional<T>& rule)
{
    return rule ? QJsonValue(rule->toJson()) : QJsonValue(QJsonValue::Null);
}

} // namespace

Forwarding::NoAnswer Forwarding::NoAnswer::read(const JsonReader& r)
{
    // Inside a present noAnswer rule both keys are required: a missing afterS, or one of 20.5,
    // throws rather than turning the rule off.
    return {r.integer(QStringLiteral("afterS")), r.record<Target>(QStringLiteral("target"))};
}

QJsonObject Forwarding::NoAnswer::toJson() const
{
    return {{QStringLiteral("afterS"), afterS}, {QStringLiteral("target"), target.toJson()}};
}

Forwarding Forwarding::read(const JsonReader& r)
{
    return {r.optionalRecord<Target>(QStringLiteral("always")),
            r.optionalRecord<Target>(QStringLiteral("busy")),
            r.optionalRecord<NoAnswer>(QStringLiteral("noAnswer")),
            r.optionalRecord<Target>(QStringLiteral("offline"))};
}

QJsonObject Forwarding::toJson() const
{
    return {{QStringLiteral("always"), ruleJson(always)},
            {QStringLiteral("busy"), ruleJson(busy)},
            {QStringLiteral("noAnswer"), ruleJson(noAnswer)},
            {QStringLiteral("offline"), ruleJson(offline)}};
}

} // namespace kq
