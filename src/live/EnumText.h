#pragma once

#include "data/JsonReader.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace kq::live {

// The wire texts of an enumeration, matched exactly (case matters).
template <class E, std::size_t N> struct EnumText {
    // Of a text that is none of them, the error quotes this much.
    static constexpr qsizetype quotedLength = 64;
    std::array<std::pair<E, const char*>, N> values;

    std::optional<E> fromText(const QString& text) const
    {
        for (const auto& [value, name] : values)
            if (text == QLatin1String(name))
                return value;
        return std::nullopt;
    }
    QString text(E e) const
    {
        for (const auto& [value, name] : values)
            if (value == e)
                return QString::fromLatin1(name);
        return {};
    }
    // A JSON string holding one of the texts; anything else throws at `path`.
    E fromJson(const QJsonValue& v, const QString& path) const
    {
        QString expected = QStringLiteral("expected one of");
        for (const auto& [value, name] : values)
            expected += QStringLiteral(" \"%1\"").arg(QLatin1String(name));
        if (!v.isString())
            throw JsonReader::Error(path, JsonReader::describe(path, qPrintable(expected), v));
        if (auto e = fromText(v.toString()))
            return *e;
        throw JsonReader::Error(
            path, QStringLiteral("key \"%1\": %2, got \"%3\"")
                      .arg(path, expected, ShownText::of(v.toString(), quotedLength)));
    }
};

} // namespace kq::live
