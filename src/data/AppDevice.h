#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace kq {

class JsonReader;

// One SIP edge.
struct AppDeviceEdge {
    Q_GADGET
    Q_PROPERTY(QString host MEMBER host)
    Q_PROPERTY(qint64 port MEMBER port)
    Q_PROPERTY(QString transport MEMBER transport)

public:
    QString host{};
    qint64 port = 0;
    QString transport{};

    static AppDeviceEdge read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const AppDeviceEdge&) const = default;
};

// The answer of the device registration: the SIP account of this device and the edges it may
// register at. Every field is required.
struct AppDevice {
    Q_GADGET
    Q_PROPERTY(QString deviceId MEMBER deviceId)
    Q_PROPERTY(QString name MEMBER name)

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using Edge = AppDeviceEdge;

    QString deviceId{};
    QString name{};
    QString sipUsername{};
    QString password{};
    QString realm{};
    bool srtp = false;
    QList<Edge> edge{}; // in the server's order; may be empty

    static AppDevice read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const AppDevice&) const = default;
};

} // namespace kq
