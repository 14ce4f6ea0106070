#pragma once

#include <QString>

namespace kq::core {

struct CallState {
    enum class Kind { TransferFailed, Ended, Ringing, Connected, Held, Transferring };
    Kind kind = Kind::Ringing;
    QString reason; // for TransferFailed and Ended; the core never uses the reserved "local"

    static CallState transferFailed(const QString& reason)
    {
        return {Kind::TransferFailed, reason};
    }
    static CallState ended(const QString& reason) { return {Kind::Ended, reason}; }
    static CallState ringing() { return {Kind::Ringing, {}}; }
    static CallState connected() { return {Kind::Connected, {}}; }
    static CallState held() { return {Kind::Held, {}}; }
    static CallState transferring() { return {Kind::Transferring, {}}; }

    bool operator==(const CallState&) const = default;
};

} // namespace kq::core
