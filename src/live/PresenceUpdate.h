#pragma once

#include "live/PresenceSnapshot.h"
#include "live/PresenceTable.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kq::live {

// A presence snapshot made ready for Live off the main thread: the users' states as the model's
// rows, and how they differ from those they replace (`base`), so that applying it on the main
// thread costs a swap and a few signals, whatever the company's size.
struct PresenceUpdate {
    PresenceTable presence;
    QMap<QString, qint64> groupsRinging;
    // The presence this was compared with: applied over another, it resets the list.
    PresenceTable base;
    bool unchanged = false;
    // The rows whose state changed, when the users are those of `base` and few changed; none:
    // the model resets.
    std::optional<QList<int>> changedRows;

    // More changed rows than this reset the model: a view redraws its visible rows either way,
    // and a listener that follows rows one by one is spared a signal per user.
    static constexpr qsizetype mostChangedRows = 500;

    static PresenceUpdate prepare(PresenceTable users,
                                  const std::optional<QMap<QString, PresenceSnapshotGroup>>& groups,
                                  PresenceTable base);
    // What changed between `base` and `presence` (fills `unchanged` and `changedRows`).
    void compare();
};

} // namespace kq::live
