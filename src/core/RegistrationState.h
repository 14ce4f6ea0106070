#pragma once

#include <QString>

namespace kq::core {

struct RegistrationState {
    enum class Kind { Registered, Failed, Registering, Unregistered };
    Kind kind = Kind::Unregistered;
    // Failed: the reason. Registering: why the next try waits, when the server asked for that.
    QString text;

    static RegistrationState registered() { return {Kind::Registered, {}}; }
    static RegistrationState failed(const QString& reason) { return {Kind::Failed, reason}; }
    static RegistrationState registering(const QString& waiting = {})
    {
        return {Kind::Registering, waiting};
    }
    static RegistrationState unregistered() { return {Kind::Unregistered, {}}; }

    bool operator==(const RegistrationState&) const = default;
};

} // namespace kq::core
