#include "data/AppDeviceRequest.h"

#include "data/JsonWriter.h"

namespace kq {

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
