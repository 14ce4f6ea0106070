#pragma once

#include "devpbx/HttpReply.h"

#include <chrono>
#include <optional>

namespace kq::devpbx {

// A scripted misbehaviour for one method and route: wait first, then answer with the given
// reply, or drop the connection without answering; without either, handle the request normally
// after the delay.
struct Fault {
    std::chrono::milliseconds delay{0};
    std::optional<HttpReply> reply;
    bool drop = false;
    // How many matching requests it affects; a negative count means all of them.
    int times = 1;

    static Fault answer(HttpReply reply, int times = 1);
    static Fault status(int status, const QByteArray& body = {}, int times = 1);
    static Fault dropConnection(int times = 1);
    static Fault delayed(std::chrono::milliseconds delay, int times = 1);
};

} // namespace kq::devpbx
