#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

namespace kq {
class JsonReader;
}

namespace kq::live {

// Measured quality of one call leg.
struct Quality {
    Q_GADGET
    Q_PROPERTY(Level level MEMBER level)
    Q_PROPERTY(double mos READ mosOrDefault)
    Q_PROPERTY(double jitterMs READ jitterMsOrDefault)
    Q_PROPERTY(double lossPct READ lossPctOrDefault)
    Q_PROPERTY(double rttMs READ rttMsOrDefault)

public:
    double mosOrDefault() const { return mos.value_or(double{}); }
    double jitterMsOrDefault() const { return jitterMs.value_or(double{}); }
    double lossPctOrDefault() const { return lossPct.value_or(double{}); }
    double rttMsOrDefault() const { return rttMs.value_or(double{}); }
    enum class Level { Good, Fair, Poor };
    Q_ENUM(Level)

    // "good", "fair", "poor"; any other text has no value.
    static std::optional<Level> levelFromText(const QString& text);
    static QString levelText(Level level);
    // A JSON string holding one of the three texts; anything else throws at `path`.
    static Level levelFromJson(const QJsonValue& value, const QString& path);

    Level level = Level::Good;
    std::optional<double> mos{};
    std::optional<double> jitterMs{};
    std::optional<double> lossPct{};
    std::optional<double> rttMs{};

    static Quality read(const JsonReader& r);
    auto fields() const { return std::tie(level, mos, jitterMs, lossPct, rttMs); }
    bool operator==(const Quality& other) const;
};

// Lets JsonReader::field<QualityLevel>() read a bare level ("quality" of a call).
struct QualityLevel {
    static Quality::Level fromJson(const QJsonValue& v, const QString& path)
    {
        return Quality::levelFromJson(v, path);
    }
};

} // namespace kq::live
