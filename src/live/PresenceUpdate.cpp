/*
 * Turns a decoded table and the table it will replace into a PresenceUpdate. compare() then
 * classifies the difference as none, a short list of changed rows, or a reset.
 */
#include "live/PresenceUpdate.h"

namespace kq::live {

PresenceUpdate
PresenceUpdate::prepare(PresenceTable users,
                        const std::optional<QMap<QString, PresenceSnapshotGroup>>& groups,
                        PresenceTable base)
{
    PresenceUpdate update;
    update.presence = std::move(users);
    if (groups) {
        for (auto it = groups->begin(); it != groups->end(); ++it)
            update.groupsRinging.insert(it.key(), it.value().ringing);
    }
    update.base = std::move(base);
    update.compare();
    return update;
}

void PresenceUpdate::compare()
{
    changedRows.reset();
    // Shared blocks mean one table that has not changed since it was copied, so no row can differ.
    unchanged = presence.isSharedWith(base);
    // Other users (or users in another order) reset the model, as do many changes.
    if (unchanged || !presence.sameUsers(base))
        return;
    QList<int> changed;
    for (qsizetype row = 0; row < presence.size(); ++row) {
        if (presence.stateAt(row) == base.stateAt(row))
            continue;
        // Reaching the limit returns with changedRows empty and unchanged false, which resets the
        // model; for example, this happens at the 501st differing row with the limit of 500.
        if (changed.size() == mostChangedRows)
            return;
        changed.append(int(row));
    }
    unchanged = changed.isEmpty();
    if (!unchanged)
        changedRows = std::move(changed);
}

} // namespace kq::live
