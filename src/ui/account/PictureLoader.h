#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kq {

// Reads and decodes a picked picture file off the UI thread, bounded and upright. Only the
// newest pick is answered. Main thread.
class PictureLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    using QObject::QObject;
    ~PictureLoader() override;

    bool loading() const { return m_watcher != nullptr; }
    Q_INVOKABLE void load(const QUrl& file);

signals:
    void loadingChanged();
    void loaded(const QImage& image);
    // The file cannot be read or is no picture.
    void failed();

private:
    std::unique_ptr<QFutureWatcher<std::optional<QImage>>> m_watcher;
};

} // namespace kq
