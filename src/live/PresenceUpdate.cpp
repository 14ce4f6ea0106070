#include "live/PresenceUpdate.h"

namespace kq::live {

PresenceUpdate PresenceUpdate::prepare(const PresenceSnapshot& snapshot,
                                       QMap<QString, Presence> base)
{
    PresenceUpdate update;
    for (auto it = snapshot.users.begin(); it != snapshot.users.end(); ++it)
        update.presence.insert(it.key(), it.value().state);
    if (snapshot.groups) {
        for (auto it = snapshot.groups->begin(); it != snapshot.groups->end(); ++it)
            update.groupsRinging.insert(it.key(), it.value().ringing);
    }
    update.base = std::move(base);
    update.compare();
    // Made even for a presence that did not change: applied elsewhere than against its base, it
    // resets the list, and the rows are then ready.
    update.rows = PresenceModel::Rows::from(update.presence);
    return update;
}

void PresenceUpdate::compare()
{
    changedRows.reset();
    unchanged = presence.isSharedWith(base);
    if (unchanged || presence.size() != base.size())
        return;
    // One pass: other users (or users in another order) reset the model, as do many changes.
    QList<int> changed;
    int row = 0;
    for (auto now = presence.cbegin(), was = base.cbegin(); now != presence.cend();
         ++now, ++was, ++row) {
        if (now.key() != was.key())
            return;
        if (now.value() == was.value())
            continue;
        if (changed.size() == mostChangedRows)
            return;
        changed.append(row);
    }
    unchanged = changed.isEmpty();
    if (!unchanged)
        changedRows = std::move(changed);
}

} // namespace kq::live
