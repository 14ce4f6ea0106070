#include "data/StoredFile.h"

#include "data/Log.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq {

std::optional<QByteArray> StoredFile::read(const QString& path, qint64 largest, const QString& what)
{
    // Opened without blocking and looked at before anything is read: a FIFO or a device put in
    // the file's place is not waited for. Nor is a link followed: the app writes no links, and
    // what one points to is not its file.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            setAside(path, what, QStringLiteral("a link, not a file"));
        else if (errno != ENOENT)
            setAside(path, what, QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        setAside(path, what, QStringLiteral("not a regular file"));
        return std::nullopt;
    }
    if (info.st_size > largest) {
        setAside(path, what,
                 QStringLiteral("%1 bytes, more than the %2 it may hold")
                     .arg(qint64(info.st_size))
                     .arg(largest));
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        // One byte past the end tells a file that grew meanwhile.
        if (done == bytes.size())
            bytes.resize(done + 1);
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setAside(path, what, QString::fromLocal8Bit(strerror(errno)));
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
        if (done > largest) {
            setAside(path, what,
                     QStringLiteral("it grew past the %1 bytes it may hold").arg(largest));
            return std::nullopt;
        }
    }
    bytes.truncate(done);
    return bytes;
}

void StoredFile::setAside(const QString& path, const QString& what, const QString& why)
{
    const QString aside = asidePath(path);
    const bool moved =
        ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
    const int error = errno;
    log(QStringLiteral("files"),
        moved ? QStringLiteral("%1 set aside as %2: %3").arg(what, aside, why)
              : QStringLiteral("%1 unreadable and not set aside (%2): %3")
                    .arg(what, QString::fromLocal8Bit(strerror(error)), why),
        LogLevel::Error);
}

} // namespace kq
