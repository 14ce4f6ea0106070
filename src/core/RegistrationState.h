#pragma once

#include <QString>

namespace kq::core {

struct RegistrationState {
    enum class Kind { Registered, Failed, Registering, Unregistered };
    Kind kind = Kind::Unregistered;
    QString text; // the reason, for Failed

    static RegistrationState registered() { return {Kind::Registered, {}}; }
    static RegistrationState failed(const QString& reason) { return {Kind::Failed, reason}; }
    static RegistrationState registering() { return {Kind::Registering, {}}; }
    static RegistrationState unregistered() { return {Kind::Unregistered, {}}; }

    bool operator==(const RegistrationState&) const = default;
};

} // namespace kq::core
