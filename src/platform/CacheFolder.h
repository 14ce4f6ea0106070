#pragma once

#include <QString>

namespace kq {

// The app's cache folder, "<XDG cache home>/palvox-kq": fixed, so it does not follow the
// application name, which is the name people read ("palvox KQ", the tray item's title).
QString cacheFolder();
// The folder of what the app keeps of the user's that is no cache (the local call list),
// "<XDG data home>/palvox-kq", fixed for the same reason.
QString dataFolder();

} // namespace kq
