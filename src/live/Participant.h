/*
 * Declares a conference member as a Qt gadget whose fields are exposed as properties. Each
 * optional member is exposed as a flag saying whether it is present, plus a getter that returns a
 * default-constructed value when it is absent. A reader checks hasJoinedAt or hasQuality before
 * trusting joinedAt or quality.
 */
#pragma once

#include "live/Party.h"
#include "live/Quality.h"
#include "live/Stamp.h"

namespace kq::live {

// One member of a conference, identified by `id`. Conference deltas change `muted` and
// `talking` in place.
struct Participant {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(kq::live::Party party MEMBER party)
    Q_PROPERTY(bool muted MEMBER muted)
    Q_PROPERTY(bool talking MEMBER talking)
    Q_PROPERTY(bool hasJoinedAt READ hasJoinedAt)
    Q_PROPERTY(kq::live::Stamp joinedAt READ joinedAtOrDefault)
    Q_PROPERTY(bool hasQuality READ hasQuality)
    Q_PROPERTY(kq::live::Quality quality READ qualityOrDefault)

public:
    bool hasJoinedAt() const { return joinedAt.has_value(); }
    // Falls back to a default Stamp, which looks the same as a real one, so only hasJoinedAt tells
    // the two apart.
    kq::live::Stamp joinedAtOrDefault() const { return joinedAt.value_or(kq::live::Stamp{}); }
    bool hasQuality() const { return quality.has_value(); }
    kq::live::Quality qualityOrDefault() const { return quality.value_or(kq::live::Quality{}); }
    QString id{};
    Party party{};
    std::optional<Stamp> joinedAt{};
    bool muted = false;
    bool talking = false;
    std::optional<Quality> quality{};

    static Participant read(const JsonReader& r);
    // operator== compares only what is tied here, so a new field left out would let two
    // participants that differ only in it compare equal.
    auto fields() const { return std::tie(id, party, joinedAt, muted, talking, quality); }
    bool operator==(const Participant& other) const;
};

} // namespace kq::live
