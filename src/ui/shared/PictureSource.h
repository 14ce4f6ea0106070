#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace kq {

// Where avatar tiles get server pictures (a url and a version) from. The application hands one
// to Services, backed by the session's picture cache; without one, tiles show the bytes they
// were given or initials. Main thread only.
class PictureSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    struct Answer {
        // The bytes when they are at hand.
        std::optional<QByteArray> bytes;
        // Without bytes: a fetch runs, and `stored` or `missing` tells its end. Neither: the
        // picture cannot be had now (it failed a moment ago).
        bool pending = false;
    };
    // Answers at once; starts the one fetch of the picture when it is not at hand.
    virtual Answer picture(const QString& url, const QString& version) = 0;

signals:
    void stored(const QString& url, const QString& version, const QByteArray& bytes);
    void missing(const QString& url, const QString& version);
};

} // namespace kq
