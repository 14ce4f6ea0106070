#include "platform/PrivateFiles.h"

#include "platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq {

namespace {

// An open file or folder, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes it now, for the error a close can report.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

void refuse(const QString& path, const char* what)
{
    qWarning("private file %s: %s: %s", qPrintable(path), what, strerror(errno));
}

// The folder `name` in the folder `at`, made when missing, as a folder of the user's alone:
// it is opened without following a link (a link, or anything but a folder, is refused, as is a
// folder of another user) and then set to 0700 through what was opened, so no permission is
// ever changed on whatever a link points to.
Descriptor ownFolder(int at, const QByteArray& name, bool create)
{
    if (create && ::mkdirat(at, name.constData(), 0700) != 0 && errno != EEXIST)
        return Descriptor();
    Descriptor folder(
        ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return folder;
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return Descriptor();
    if (info.st_uid != ::geteuid()) {
        errno = EPERM;
        return Descriptor();
    }
    if ((info.st_mode & 07777) != (S_IRUSR | S_IWUSR | S_IXUSR) &&
        ::fchmod(folder.get(), S_IRUSR | S_IWUSR | S_IXUSR) != 0)
        return Descriptor();
    return folder;
}

// The private folder `path`, open. The app's folders from its root (the cache or data folder of
// the app) down to it are made and checked one by one; the folders above the root (the user's
// cache or data folder, which may well be a link to another disk) are taken as they are.
Descriptor privateFolder(const QString& path, bool create)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString top = folder;
    for (const QString& root : {QDir::cleanPath(cacheFolder()), QDir::cleanPath(dataFolder())}) {
        if (folder == root || folder.startsWith(root + u'/')) {
            top = root;
            break;
        }
    }
    const QString above = QFileInfo(top).path();
    if (create && !QDir().mkpath(above))
        return Descriptor();
    Descriptor at(::open(QFile::encodeName(above).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QStringList names{QFileInfo(top).fileName()};
    names += folder.mid(top.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (!at)
            break;
        at = ownFolder(at.get(), QFile::encodeName(name), create);
    }
    return at;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Removes the file from its private folder, found as a write finds it: a link in the folder's
// place is not followed.
bool removeFile(const QString& path)
{
    const QFileInfo file(path);
    const Descriptor folder = privateFolder(file.path(), false);
    if (!folder)
        return errno == ENOENT;
    return ::unlinkat(folder.get(), QFile::encodeName(file.fileName()).constData(), 0) == 0 ||
           errno == ENOENT;
}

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
        return removeFile(path);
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
    if (privateFolder(path, true))
        return true;
    refuse(path, "its folder cannot be made the user's alone");
    return false;
}

bool PrivateFiles::write(const QString& path, const QByteArray& bytes)
{
    const QFileInfo file(path);
    const Descriptor folder = privateFolder(file.path(), true);
    if (!folder) {
        refuse(path, "its folder cannot be made the user's alone");
        return false;
    }
    // Written whole beside the file under a name of its own (created new, so never through a
    // link), flushed, then renamed over the file: a rename replaces a link in the file's place
    // rather than what the link points to, and a reader finds the old file or the new one.
    const QByteArray name = QFile::encodeName(file.fileName());
    QByteArray aside;
    Descriptor out;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        aside = '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate(), 36);
        out = Descriptor(::openat(folder.get(), aside.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  S_IRUSR | S_IWUSR));
        if (!out && errno != EEXIST)
            break;
    }
    if (!out) {
        refuse(path, "cannot be written");
        return false;
    }
    // Exactly 0600, whatever the umask.
    const bool written =
        ::fchmod(out.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(out.get(), bytes) &&
        ::fsync(out.get()) == 0 && out.close() &&
        ::renameat(folder.get(), aside.constData(), folder.get(), name.constData()) == 0;
    if (!written) {
        refuse(path, "cannot be written");
        ::unlinkat(folder.get(), aside.constData(), 0);
    }
    return written;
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
