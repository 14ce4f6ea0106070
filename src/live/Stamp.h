#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <compare>
#include <optional>

namespace kq::live {

// A point in time kept exactly as the server wrote it: an ISO 8601 text, or a JSON number
// (seconds or milliseconds since 1970) written as text.
class Stamp {
    Q_GADGET
    Q_PROPERTY(QString raw READ raw CONSTANT)

public:
    // Seconds and nanoseconds since 1970 (UTC), nanoseconds in [0, 1e9).
    struct Instant {
        qint64 seconds = 0;
        qint64 nanos = 0;
        auto operator<=>(const Instant&) const = default;
    };

    Stamp() = default;
    explicit Stamp(QString raw) : m_raw(std::move(raw)) {}

    const QString& raw() const { return m_raw; }

    // A JSON string unchanged, or a JSON number as numberText(); anything else throws.
    static Stamp fromJson(const QJsonValue& value, const QString& path);
    // The shortest text that reads back to `value`, in plain decimal notation, with ".0" on a
    // whole value: 1700000000 -> "1700000000.0", 1.5 -> "1.5".
    static QString numberText(double value);

    // The instant the text denotes: an ISO 8601 date and time (a missing zone means UTC), or a
    // plain decimal number of seconds since 1970 (of milliseconds from 1e11 up). None otherwise.
    std::optional<Instant> instant() const;
    // The same instant as a QDateTime (millisecond precision); invalid when there is none.
    QDateTime toDateTime() const;

    // Equal texts (canonically equivalent).
    bool operator==(const Stamp& other) const;
    // By the instant, so that "10:00:00.5Z" comes after "10:00:00Z" and zone offsets count;
    // texts that are no time come after all times; ties are ordered by text.
    std::weak_ordering operator<=>(const Stamp& other) const;

private:
    QString m_raw;
};

} // namespace kq::live
