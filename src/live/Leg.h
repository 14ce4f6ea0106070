#pragma once

#include "live/Party.h"
#include "live/Quality.h"

namespace kq::live {

// One leg of the followed call, identified by `id`. Call deltas change `quality` in place.
struct Leg {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(kq::live::Party party MEMBER party)
    Q_PROPERTY(bool hasQuality READ hasQuality)
    Q_PROPERTY(kq::live::Quality quality READ qualityOrDefault)

public:
    bool hasQuality() const { return quality.has_value(); }
    kq::live::Quality qualityOrDefault() const { return quality.value_or(kq::live::Quality{}); }
    QString id{};
    Party party{};
    std::optional<Quality> quality{};

    static Leg read(const JsonReader& r);
    auto fields() const { return std::tie(id, party, quality); }
    bool operator==(const Leg& other) const;
};

} // namespace kq::live
