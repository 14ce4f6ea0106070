#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kq {
class JsonReader;
}

namespace kq::live {

// What every server frame carries: its message type ("ping", "error", "snapshot", "delta"),
// the topic it belongs to and, with errors, an uninterpreted code.
struct Envelope {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)

public:
    QString type{};
    std::optional<QString> topic{};
    std::optional<QString> code{};

    static Envelope read(const JsonReader& r);
    bool operator==(const Envelope&) const = default;
};

} // namespace kq::live
