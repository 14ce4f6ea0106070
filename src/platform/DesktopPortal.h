#pragma once

#include <QString>

// The desktop portal on the session bus: one service and one object, each of its interfaces
// (the file chooser, the settings) a face of that object.
namespace kq::portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace kq::portal
