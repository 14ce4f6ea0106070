#pragma once

#include "data/Target.h"

#include <QJsonObject>
#include <QObject>

#include <optional>

namespace kq {

class JsonReader;

// Forward calls that ring unanswered for `afterS` seconds.
struct ForwardingNoAnswer {
    Q_GADGET
    Q_PROPERTY(qint64 afterS MEMBER afterS)
    Q_PROPERTY(kq::Target target MEMBER target)

public:
    qint64 afterS = 0;
    Target target{};

    static ForwardingNoAnswer read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const ForwardingNoAnswer&) const = default;
};

// The user's call-forwarding rules: one optional rule per situation; a rule without value is
// off. Unlike the other records it is written with all four keys, an off rule as null.
struct Forwarding {
    Q_GADGET

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using NoAnswer = ForwardingNoAnswer;

    std::optional<Target> always{};
    std::optional<Target> busy{};
    std::optional<NoAnswer> noAnswer{};
    std::optional<Target> offline{};

    static Forwarding read(const JsonReader& r);
    QJsonObject toJson() const;
    // Rule by rule: off in both, or on in both with equal values.
    bool operator==(const Forwarding&) const = default;
};

} // namespace kq
