#pragma once

#include "live/Call.h"

namespace kq::live {

// One change on "calls:mine": "upsert" (`call` is new or changed) or "end" (the call `id`
// ended); other ops are free text the client does not act on.
struct MyCallsDelta {
    Q_GADGET
    Q_PROPERTY(QString op MEMBER op)

public:
    QString op{};
    std::optional<Call> call{};
    std::optional<QString> id{};

    static MyCallsDelta read(const JsonReader& r);
    auto fields() const { return std::tie(op, call, id); }
    bool operator==(const MyCallsDelta& other) const;
};

} // namespace kq::live
