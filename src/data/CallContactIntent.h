#pragma once

#include "data/DirectoryContact.h"

#include <QString>

#include <functional>

namespace kq {

// "Call": a colleague chosen from the desktop's search is called through the app.
class CallContactIntent {
public:
    // Takes the number to dial. Empty until the app sets it at start-up; while empty, perform
    // only logs.
    static inline std::function<void(const QString& number)> handler;

    // Logs the request ("siri", info) and hands the contact's id to handler exactly as stored.
    // Does not wait for the call.
    static void perform(const DirectoryContact& contact);
};

} // namespace kq
