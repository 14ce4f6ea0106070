#include "platform/CacheFolder.h"

#include <QStandardPaths>

namespace kq {

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/palvox-kq");
}

} // namespace kq
