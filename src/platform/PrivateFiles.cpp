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

    void add(const QString& path, std::function<QByteArray()> bytes)
    {
        {
            const QMutexLocker locker(&m_state);
            const bool queued = m_waiting.contains(path);
            m_waiting.insert(path, std::move(bytes));
            // The write already asked for, not yet begun, takes these newer bytes instead.
            if (queued)
                return;
        }
        m_pool.start([this, path] {
            // Held through the write, so that a removal waits for one under way.
            const QMutexLocker writing(&m_writing);
            std::function<QByteArray()> bytes;
            {
                const QMutexLocker locker(&m_state);
                const auto it = m_waiting.find(path);
                // Dropped by a removal meanwhile.
                if (it == m_waiting.end())
                    return;
                bytes = std::move(*it);
                m_waiting.erase(it);
            }
            PrivateFiles::write(path, bytes());
        });
    }

    bool remove(const QString& path)
    {
        {
            // A write of the file asked for until now and not begun is dropped.
            const QMutexLocker locker(&m_state);
            m_waiting.remove(path);
        }
        const QMutexLocker writing(&m_writing);
        return QFile::remove(path) || !QFileInfo::exists(path);
    }

    void finish() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
    // The newest bytes of each file asked for and not yet being written: a file changed again
    // while its write waits is written once, as it is now.
    QMutex m_state;
    QHash<QString, std::function<QByteArray()>> m_waiting;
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
    Writes::instance().add(path, [bytes = std::move(bytes)] { return bytes; });
}

void PrivateFiles::writeSoon(const QString& path, std::function<QByteArray()> make)
{
    Writes::instance().add(path, std::move(make));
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
