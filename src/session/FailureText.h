#pragma once

#include <QString>

#include <exception>

namespace kq {

// The text the user is shown for a failed request: the data layer's own description for its
// errors ("HTTP 500: ...", "Signed out. Please sign in again."), else the error's message.
QString failureText(const std::exception& error);

// A line for the log: the kind of failure and its text.
QString failureLogText(const std::exception& error);

} // namespace kq
