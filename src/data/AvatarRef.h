#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace kq {

class JsonReader;

// One stored profile picture: its path on the dashboard server and its version. A new version
// of the same path is a different picture, so it is the key of the picture caches.
struct AvatarRef {
    Q_GADGET
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString version MEMBER version)

public:
    QString url{};
    QString version{};

    static AvatarRef read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const AvatarRef&) const = default;
};

inline size_t qHash(const AvatarRef& ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.url, ref.version);
}

} // namespace kq
