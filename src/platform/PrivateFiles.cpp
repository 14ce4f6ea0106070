#include "platform/PrivateFiles.h"

#include "platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QThreadPool>

namespace kq {

namespace {
constexpr QFile::Permissions ownerOnlyFolderMode =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerOnlyFileMode = QFile::ReadOwner | QFile::WriteOwner;

// The writes asked for with writeSoon(), made on one thread in the order asked. The thread
// ends a second after its last write, so a quiet app keeps none waiting.
class Writes {
public:
    Writes()
    {
        m_pool.setObjectName(QStringLiteral("private files"));
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(1000);
    }
    ~Writes() { m_pool.waitForDone(); }

    static Writes& instance()
    {
        static Writes writes;
        return writes;
    }

    void add(const QString& path, QByteArray bytes)
    {
        const quint64 removals = removalsOf(path);
        m_pool.start([this, path, bytes = std::move(bytes), removals] {
            // Held through the write, so that a removal waits for one under way.
            const QMutexLocker writing(&m_writing);
            if (removalsOf(path) == removals)
                PrivateFiles::write(path, bytes);
        });
    }

    bool remove(const QString& path)
    {
        {
            // Every write of the file asked for until now sees this and is dropped.
            const QMutexLocker locker(&m_state);
            ++m_removals[path];
        }
        const QMutexLocker writing(&m_writing);
        return QFile::remove(path) || !QFileInfo::exists(path);
    }

    void finish() { m_pool.waitForDone(); }

private:
    quint64 removalsOf(const QString& path)
    {
        const QMutexLocker locker(&m_state);
        return m_removals.value(path);
    }

    QThreadPool m_pool;
    // How often each file was removed (only those that were): a write asked for before a
    // removal is void after it.
    QMutex m_state;
    QHash<QString, quint64> m_removals;
    QMutex m_writing;
};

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

void PrivateFiles::writeSoon(const QString& path, QByteArray bytes)
{
    Writes::instance().add(path, std::move(bytes));
}

bool PrivateFiles::remove(const QString& path)
{
    return Writes::instance().remove(path);
}

void PrivateFiles::finishWrites()
{
    Writes::instance().finish();
}

} // namespace kq
