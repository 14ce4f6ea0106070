/*
 * Converts a forwarding Target to and from the server's JSON object by its "type" text. read()
 * tries the five payload cases in table order, then "hangup", and keeps any other object whole as
 * Unknown. toJson() writes the type with the one payload key the kind uses, or gives an Unknown
 * object back as it came. typeText() serves both directions, so the text written is the text
 * matched.
 */
#include "data/Target.h"

#include "data/JsonReader.h"

#include <array>

namespace kq {

namespace {

struct Case {
    Target::Kind kind;
    const char* type;
};
// The cases that carry a payload, in the order the type text is matched.
constexpr std::array<Case, 5> payloadCases{{{Target::Kind::User, "user"},
                                            {Target::Kind::Group, "group"},
                                            {Target::Kind::Flow, "flow"},
                                            {Target::Kind::Voicemail, "voicemail"},
                                            {Target::Kind::External, "external"}}};
constexpr char hangupType[] = "hangup";

} // namespace

QString Target::typeText() const
{
    if (m_kind == Kind::Unknown)
        return m_unknown.value(Keys::type).toString();
    for (const Case& c : payloadCases)
        if (c.kind == m_kind)
            return QString::fromLatin1(c.type);
    return QString::fromLatin1(hangupType);
}

Target Target::read(const JsonReader& r)
{
    const QString type = r.string(Keys::type);
    for (const Case& c : payloadCases) {
        if (type == QLatin1String(c.type)) {
            // External takes its payload from "number", the other four payload cases from "id";
            // toJson() writes the same key back.
            const QString& key = c.kind == Kind::External ? Keys::number : Keys::id;
            return Target(c.kind, r.string(key));
        }
    }
    if (type == QLatin1String(hangupType))
        return hangup();
    // Any other type text, empty included, keeps the server's whole object so toJson() can return
    // it unchanged.
    Target unknown(Kind::Unknown, {});
    unknown.m_unknown = r.object();
    return unknown;
}

QJsonObject Target::toJson() const
{
    if (m_kind == Kind::Unknown)
        return m_unknown;
    QJsonObject o;
    o.insert(Keys::type, typeText());
    if (m_kind == Kind::External)
        o.insert(Keys::number, m_value);
    else if (m_kind != Kind::Hangup)
        o.insert(Keys::id, m_value);
    return o;
}

} // namespace kq
