#include "PictureLoader.h"

#include "AvatarImage.h"

#include <QFile>
#include <QtConcurrent>

namespace kq {

namespace {

// Larger files are no photo anyone means to use as a profile picture.
constexpr qint64 largestFile = 64 * 1024 * 1024;

std::optional<QImage> readPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return std::nullopt;
    return AvatarImage::downsample(file.readAll());
}

} // namespace

PictureLoader::~PictureLoader()
{
    if (m_watcher)
        m_watcher->waitForFinished();
}

void PictureLoader::load(const QUrl& file)
{
    // A newer pick replaces the one still decoding; its answer is dropped.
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
    m_watcher->setFuture(QtConcurrent::run(readPicture, file.toLocalFile()));
    if (!wasLoading)
        emit loadingChanged();
}

} // namespace kq
