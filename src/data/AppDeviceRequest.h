#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace kq {

class JsonReader;

// The body of the device registration: this computer as one of the user's phone devices.
struct AppDeviceRequest {
    Q_GADGET

public:
    QString installId{};
    QString name{};
    QString platform{};
    std::optional<QString> model{}; // left out when unknown

    static AppDeviceRequest read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const AppDeviceRequest&) const = default;
};

} // namespace kq
