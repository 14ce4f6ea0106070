#pragma once

#include <QString>

#include <exception>

namespace kq {

// The sentence the user is shown for a failed request ("The server could not be reached.
// Check the network connection.", "Signed out. Please sign in again."), never the server's raw
// answer; the detail (status, server text, network error) goes to the log, under "api".
QString failureText(const std::exception& error);
// The same for a caught failure of any type; "Unknown error" for one that is no
// std::exception.
QString failureText(const std::exception_ptr& failure);

// A line for the log: the kind of failure and its text.
QString failureLogText(const std::exception& error);
QString failureLogText(const std::exception_ptr& failure);

} // namespace kq
