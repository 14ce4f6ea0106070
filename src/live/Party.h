/*
 * Declares one end of a call as a Qt gadget. Number is always read. Name and userId are optional
 * and are exposed through getters that fall back to empty text.
 */
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

namespace kq {
class JsonReader;
}

namespace kq::live {

// One end of a call, or a conference participant.
struct Party {
    Q_GADGET
    Q_PROPERTY(QString number MEMBER number)
    Q_PROPERTY(bool hasName READ hasName)
    Q_PROPERTY(QString name READ nameOrDefault)
    Q_PROPERTY(QString userId READ userIdOrDefault)

public:
    // Tells a missing name from an empty one, which nameOrDefault alone cannot do.
    bool hasName() const { return name.has_value(); }
    QString nameOrDefault() const { return name.value_or(QString{}); }
    QString userIdOrDefault() const { return userId.value_or(QString{}); }
    QString number{};
    std::optional<QString> name{};
    std::optional<QString> userId{};

    static Party read(const JsonReader& r);
    // A new field must be added here as well, or operator== ignores it.
    auto fields() const { return std::tie(number, name, userId); }
    bool operator==(const Party& other) const;
};

} // namespace kq::live
