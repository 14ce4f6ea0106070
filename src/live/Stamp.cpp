/*
 * Parses a stamp's raw text into an instant on demand: first as an ISO 8601 date and time, then as
 * a plain decimal count of seconds or milliseconds since 1970. Nothing is cached, so every
 * ordering comparison parses both sides again. Equality compares texts only, while ordering
 * compares instants and falls back to the texts. JSON numbers are stored as plain decimal text, so
 * the raw form holds no exponent.
 */
#include "live/Stamp.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

#include <QDate>
#include <QRegularExpression>

#include <charconv>

namespace kq::live {

namespace {

constexpr qint64 nanosPerSecond = 1'000'000'000;
// From this many units on, a plain number counts milliseconds: 1e11 seconds is past the year 5000.
constexpr qint64 millisecondsFrom = 100'000'000'000;

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, starting each year in March so
// the leap day falls last; 400-year eras of 146097 days keep the division right for negative
// years. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
// 135080 - 719468 = 0.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Up to nine digits of a fraction as nanoseconds ("5" -> 500000000).
qint64 fractionNanos(QStringView digits)
{
    qint64 nanos = 0;
    // Digits past the ninth are dropped, not rounded, and an empty capture gives 0.
    for (int i = 0; i < 9; ++i)
        nanos = nanos * 10 + (i < digits.size() ? digits[i].digitValue() : 0);
    return nanos;
}

Stamp::Instant normalised(qint64 seconds, qint64 nanos)
{
    // C++ remainder keeps the dividend's sign, so a negative rest is lifted by one second: (-1,
    // -500000000) becomes (-2, 500000000), which is still -1.5 s.
    seconds += nanos / nanosPerSecond;
    nanos %= nanosPerSecond;
    if (nanos < 0) {
        nanos += nanosPerSecond;
        --seconds;
    }
    return {seconds, nanos};
}

std::optional<Stamp::Instant> isoInstant(const QString& text)
{
    // Accepts "T", "t" or a space between date and time, optional seconds, a fraction after "." or
    // ",", and a zone "Z" or a signed "hh:mm" or "hhmm"; a text with no zone is read as UTC.
    static const QRegularExpression iso(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                       R"((?:([Zz])|([+-])(\d{2}):?(\d{2}))?$)"));
    const auto m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.capturedView(1).toInt(), month = m.capturedView(2).toInt(),
              day = m.capturedView(3).toInt(), hour = m.capturedView(4).toInt(),
              minute = m.capturedView(5).toInt(), second = m.capturedView(6).toInt();
    // Allowing second 60 admits a leap second, which then simply runs into the next minute.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    qint64 offset = 0;
    if (m.hasCaptured(9)) {
        const int oh = m.capturedView(10).toInt(), om = m.capturedView(11).toInt();
        if (oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below, so "2024-01-01T10:00+02:00" becomes 08:00 UTC.
        offset = (oh * 3600 + om * 60) * (m.capturedView(9) == u"-" ? -1 : 1);
    }
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return normalised(seconds, fractionNanos(m.capturedView(7)));
}

std::optional<Stamp::Instant> numberInstant(const QString& text)
{
    // At most 18 digits, so the whole part always fits in a qint64.
    static const QRegularExpression number(QStringLiteral(R"(^([+-]?)(\d{1,18})(?:\.(\d*))?$)"));
    const auto m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 whole = m.capturedView(2).toLongLong();
    const qint64 fraction = fractionNanos(m.capturedView(3));
    const qint64 sign = m.capturedView(1) == u"-" ? -1 : 1;
    // Both parts carry the sign so normalised brings negative values back into range. For
    // 1700000000123.5 the whole part is at least 1e11, so it counts milliseconds: 1700000000 s and
    // 123 * 1000000 + 500000000 / 1000 = 123500000 ns.
    if (whole < millisecondsFrom)
        return normalised(sign * whole, sign * fraction);
    return normalised(sign * (whole / 1000), sign * ((whole % 1000) * 1'000'000 + fraction / 1000));
}

} // namespace

Stamp Stamp::fromJson(const QJsonValue& value, const QString& path)
{
    if (value.isString())
        return Stamp(ShownText::of(value.toString()));
    if (value.isDouble())
        return Stamp(numberText(value.toDouble()));
    throw JsonReader::Error(path,
                            JsonReader::describe(path, "expected a time text or number", value));
}

QString Stamp::numberText(double value)
{
    // Plain notation: Qt's shortest form switches to exponents ("1.7e+09").
    char buffer[400];
    // Fixed format with no precision gives the shortest digits that read back to the value; 400
    // characters hold even the largest double written out in full.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // The checks for 'n' and 'i' keep "nan", "inf" and "-inf" from getting ".0" appended.
    if (!text.contains(u'.') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

std::optional<Stamp::Instant> Stamp::instant() const
{
    // The two patterns cannot both match, since an ISO text needs "-" after its year.
    if (auto i = isoInstant(m_raw))
        return i;
    return numberInstant(m_raw);
}

QDateTime Stamp::toDateTime() const
{
    const auto i = instant();
    if (!i)
        return {};
    // Nanoseconds are never negative here, so dropping the sub-millisecond part always rounds
    // toward the earlier time.
    return QDateTime::fromMSecsSinceEpoch(i->seconds * 1000 + i->nanos / 1'000'000, Qt::UTC);
}

bool Stamp::operator==(const Stamp& other) const
{
    return sameText(m_raw, other.m_raw);
}

std::weak_ordering Stamp::operator<=>(const Stamp& other) const
{
    const auto a = instant();
    const auto b = other.instant();
    if (a && b && *a != *b)
        return *a <=> *b;
    // Exactly one side parses here, and the parsable side orders first.
    if (a.has_value() != b.has_value())
        return a ? std::weak_ordering::less : std::weak_ordering::greater;
    // Equal texts stay equivalent, keeping the ordering consistent with ==.
    if (*this == other)
        return std::weak_ordering::equivalent;
    // Texts that are no time, or that name the same instant in different forms, such as "10:00Z"
    // and "10:00:00Z" on one date, are ordered by their normalised text.
    const int c = m_raw.normalized(QString::NormalizationForm_C)
                      .compare(other.m_raw.normalized(QString::NormalizationForm_C));
    return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
}

} // namespace kq::live
