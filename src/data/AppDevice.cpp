/*
 * Turns the device registration answer to and from JSON. Each read takes a JsonReader over one
 * object and fills the struct field by field, and each toJson writes the same keys back through
 * JsonWriter. The list of edges is read and written as nested Edge records.
 */
#include "data/AppDevice.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

// Filled by position, so host, port and transport must stay in the struct's declaration order.
AppDevice::Edge AppDevice::Edge::read(const JsonReader& r)
{
    return {r.string(QStringLiteral("host")), r.integer(QStringLiteral("port")),
            r.string(QStringLiteral("transport"))};
}

QJsonObject AppDevice::Edge::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("host"), host)
        .put(QStringLiteral("port"), port)
        .put(QStringLiteral("transport"), transport)
        .object();
}

AppDevice AppDevice::read(const JsonReader& r)
{
    // The edge list is read as a list of Edge records under the key "edge".
    return {
        .deviceId = r.string(QStringLiteral("deviceId")),
        .name = r.name(QStringLiteral("name")),
        .sipUsername = r.string(QStringLiteral("sipUsername")),
        .password = r.string(QStringLiteral("password")),
        .realm = r.string(QStringLiteral("realm")),
        .srtp = r.boolean(QStringLiteral("srtp")),
        .edge = r.recordList<Edge>(QStringLiteral("edge")),
    };
}

QJsonObject AppDevice::toJson() const
{
    // The password is written into the JSON as it is.
    return JsonWriter()
        .put(QStringLiteral("deviceId"), deviceId)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("sipUsername"), sipUsername)
        .put(QStringLiteral("password"), password)
        .put(QStringLiteral("realm"), realm)
        .put(QStringLiteral("srtp"), srtp)
        .put(QStringLiteral("edge"), edge)
        .object();
}

} // namespace kq
