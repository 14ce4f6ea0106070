#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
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

// A helper's exit status when the app that started it is of another version (a package
// upgraded under the running app): the two need not speak the same frames, so it read none.
inline constexpr int VersionExit = 4;

// The argument the app starts a helper with, naming its version ("--app-version=1.4.0").
QByteArray versionArgument();

// The app's side, once a helper has ended after a request: whether to send the request again
// (the helper ended idle and read none of it). When the helper was of another version,
// `reason` says so instead of what the request met.
bool sendAgainAfter(int waitStatus, QString& reason);

// Blocking frame I/O on a pipe. writeFrame never raises SIGPIPE. readFrame waits at most
// `timeout` when given (forever otherwise); nullopt on end of file, error, timeout or a length
// over MaxFrame, with the reason in `error` when given.
bool writeFrame(int fd, const QByteArray& payload);
std::optional<QByteArray> readFrame(int fd, std::optional<std::chrono::milliseconds> timeout,
                                    QString* error = nullptr);

// The helper's side, first thing in main(): checks that the app that started it (`argv`) is of
// this version, and keeps stdout for the answers, pointing stdout itself at stderr, so that
// whatever the libraries print stays out of the frames. The answers' descriptor; nullopt with
// the helper's exit status in `status` (VersionExit, or 1) when it cannot serve.
std::optional<int> startHelper(int argc, char** argv, int& status);

// The helper's side, the rest of its life: answers the requests on stdin one at a time with
// `answer` (nullopt for a request it cannot read) on `answers`. Returns the helper's exit
// status: 0 when the app closed its end, IdleExit when no request came for the time the
// environment variable `idleVariable` gives (idleMilliseconds), 2 for a request it could not
// read.
using Answer = std::function<std::optional<QByteArray>(const QByteArray& request)>;
int serve(int answers, const char* idleVariable, const Answer& answer);

// Waits up to `idleMs` for the next request on stdin; false when none came.
bool requestComes(int idleMs);

// How long a helper waits for a request before ending, from the environment variable `name`
// when it holds a number of milliseconds (up to an hour), else 10 s.
int idleMilliseconds(const char* name);

} // namespace helperFrames

} // namespace kq
