#include "PictureLoader.h"

#include "AvatarImage.h"

#include <QFile>
#include <QScopeGuard>
#include <QtConcurrent>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq {

namespace {

// The file's bytes if it is a regular file of at most `largest` bytes, read in pieces so that a
// cancelled pick stops soon. A device (/dev/zero), a pipe or a socket is refused without waiting
// for it: it is opened without blocking and looked at before anything is read.
std::optional<QByteArray> readPickedFile(const QString& path, qint64 largest,
                                         const std::shared_ptr<std::atomic_bool>& cancelled)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largest)
        return std::nullopt;
    QByteArray bytes;
    char piece[64 * 1024];
    for (;;) {
        if (cancelled->load())
            return std::nullopt;
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        // The file may grow while it is read: the bound holds for what is read.
        if (bytes.size() + got > largest)
            return std::nullopt;
        bytes.append(piece, got);
    }
}

std::optional<QImage> readPicture(const QString& path,
                                  const std::shared_ptr<std::atomic_bool>& cancelled)
{
    const std::optional<QByteArray> bytes =
        readPickedFile(path, PictureLoader::largestFile, cancelled);
    if (!bytes || cancelled->load())
        return std::nullopt;
    return AvatarImage::downsample(*bytes);
}

} // namespace

PictureLoader::~PictureLoader()
{
    // Nothing waits for a read still running: it stops at its next piece, and its answer goes
    // nowhere.
    m_cancelled->store(true);
}

void PictureLoader::load(const QUrl& file)
{
    // A newer pick replaces the one still reading or decoding; it stops, its answer dropped.
    m_cancelled->store(true);
    m_cancelled = std::make_shared<std::atomic_bool>(false);
    if (m_watcher)
        m_watcher->disconnect(this);
    auto watcher = std::make_unique<QFutureWatcher<std::optional<QImage>>>();
    QFutureWatcher<std::optional<QImage>>* raw = watcher.get();
    connect(raw, &QFutureWatcherBase::finished, this, [this, raw] {
        if (m_watcher.get() != raw)
            return;
        const std::optional<QImage> image = raw->result();
        // Deleted after this handler: the watcher is still emitting.
        m_watcher.release()->deleteLater();
        emit loadingChanged();
        if (image)
            emit loaded(*image);
        else
            emit failed();
    });
    const bool wasLoading = loading();
    if (m_watcher)
        m_watcher.release()->deleteLater();
    m_watcher = std::move(watcher);
    m_watcher->setFuture(QtConcurrent::run(readPicture, file.toLocalFile(), m_cancelled));
    if (!wasLoading)
        emit loadingChanged();
}

} // namespace kq
