#pragma once

#include "AvatarImage.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>

namespace kq {

// Reads and decodes a picked picture file off the UI thread, bounded and upright: only a regular
// file is read, never a device or a pipe. Only the newest pick is answered; a newer pick or the
// loader's end stops the one that runs. Main thread.
class PictureLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    using QObject::QObject;
    ~PictureLoader() override;

    // Larger files are no photo anyone means to use as a profile picture.
    static constexpr qint64 largestFile = AvatarImage::largestFile;

    bool loading() const { return m_watcher != nullptr; }
    Q_INVOKABLE void load(const QUrl& file);

signals:
    void loadingChanged();
    void loaded(const QImage& image);
    // The file cannot be read, is no regular file, is too large or is no picture.
    void failed();

private:
    std::unique_ptr<QFutureWatcher<std::optional<QImage>>> m_watcher;
    // Set to stop the pick that runs.
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};

} // namespace kq
