#include "platform/PrivateFiles.h"

#include "platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kq {

namespace {
constexpr QFile::Permissions ownerOnlyFolderMode =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerOnlyFileMode = QFile::ReadOwner | QFile::WriteOwner;
} // namespace

bool PrivateFiles::makeFolder(const QString& path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QDir().mkpath(folder))
        return false;
    const QString root = QDir::cleanPath(cacheFolder());
    QString at = folder;
    // The folder itself, and its parents up to the cache root when it lies under it.
    for (;;) {
        if (!QFile::setPermissions(at, ownerOnlyFolderMode))
            return false;
        if (at == root || !at.startsWith(root + u'/'))
            return true;
        at = QFileInfo(at).path();
    }
}

bool PrivateFiles::write(const QString& path, const QByteArray& bytes)
{
    if (!makeFolder(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(ownerOnlyFileMode) &&
           file.write(bytes) == bytes.size() && file.commit();
}

} // namespace kq
