#pragma once

namespace kq::core {

// What the SIP loop of a client holds, for leak checks in tests.
struct LoopDiagnostics {
    int timers = 0;            // libre timers on the loop thread
    int connections = 0;       // SIP TCP/TLS connections
    bool retryWaiting = false; // a registration retry is due
    bool settling = false;     // within the settle time after a network change
};

} // namespace kq::core
