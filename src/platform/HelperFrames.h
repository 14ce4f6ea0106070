#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kq {

// How the app talks with its helper programs (the address book's, the keychain's) over the
// helper's stdin and stdout: each message is a frame, a 32-bit big-endian length and that many
// bytes.
namespace helperFrames {

// A frame longer than this is garbage: it bounds what a broken peer can make the other allocate.
inline constexpr quint32 MaxFrame = 64 * 1024 * 1024;

// A helper's exit status when it ended because no request came: it read nothing, so a request
// written meanwhile was never seen and may be sent again.
inline constexpr int IdleExit = 3;

// Blocking frame I/O on a pipe. writeFrame never raises SIGPIPE. readFrame waits at most
// `timeout` when given (forever otherwise); nullopt on end of file, error, timeout or a length
// over MaxFrame, with the reason in `error` when given.
bool writeFrame(int fd, const QByteArray& payload);
std::optional<QByteArray> readFrame(int fd, std::optional<std::chrono::milliseconds> timeout,
                                    QString* error = nullptr);

// The helper's side: waits up to `idleMs` for the next request on stdin; false when none came.
bool requestComes(int idleMs);

// The helper's side: how long to wait for a request before ending, from the environment
// variable `name` when it holds a number of milliseconds (up to an hour), else 10 s.
int idleMilliseconds(const char* name);

} // namespace helperFrames

} // namespace kq
