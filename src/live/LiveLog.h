#pragma once

#include <QString>

namespace kq::live {

// The category of the live feed's log lines.
inline QString logCategory()
{
    return QStringLiteral("live");
}

} // namespace kq::live
