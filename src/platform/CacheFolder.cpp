/*
 * Builds the app's cache and data folder paths by appending one fixed folder name to Qt's writable
 * generic cache and data locations.
 */
#include "platform/CacheFolder.h"

#include <QStandardPaths>

namespace kq {

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/palvox-kq");
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/palvox-kq");
}

} // namespace kq
