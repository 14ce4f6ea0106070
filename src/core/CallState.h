#pragma once

#include <QString>

namespace kq::core {

struct CallState {
    enum class Kind { TransferFailed, Ended, Ringing, Connected, Held, Transferring };
    Kind kind = Kind::Ringing;
    QString reason; // for TransferFailed and Ended; the core never uses the reserved "local"
    // Ended: the final SIP status with which the far end or the server refused the call (404,
    // 486, ...), 0 when the call ended otherwise.
    int status = 0;

    static CallState transferFailed(const QString& reason)
    {
        return {Kind::TransferFailed, reason, 0};
    }
    static CallState ended(const QString& reason, int status = 0)
    {
        return {Kind::Ended, reason, status};
    }
    static CallState ringing() { return {Kind::Ringing, {}, 0}; }
    static CallState connected() { return {Kind::Connected, {}, 0}; }
    static CallState held() { return {Kind::Held, {}, 0}; }
    static CallState transferring() { return {Kind::Transferring, {}, 0}; }

    bool operator==(const CallState&) const = default;
};

} // namespace kq::core
