/*
 * Reads and writes the body of the device registration. Because model is optional on both sides,
 * an unknown model is left out of the JSON, and a missing key reads back as no value.
 */
#include "data/AppDeviceRequest.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

AppDeviceRequest AppDeviceRequest::read(const JsonReader& r)
{
    return {
        .installId = r.string(QStringLiteral("installId")),
        .name = r.name(QStringLiteral("name")),
        .platform = r.string(QStringLiteral("platform")),
        .model = r.optionalString(QStringLiteral("model")),
    };
}

QJsonObject AppDeviceRequest::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("installId"), installId)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("platform"), platform)
        .putOptional(QStringLiteral("model"), model)
        .object();
}

} // namespace kq
