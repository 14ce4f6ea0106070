#pragma once

#include "session/CallHistoryItem.h"

#include <QString>

#include <optional>

namespace kq {

// The texts of one recents row, from the call and the names found for its number. Pure.
class RecentRowText {
public:
    // Minutes and seconds of talk time: "1:05", "66:40" (minutes never carried into hours). A
    // fraction rounds to the nearest second, a half to the even one; less than nothing is 0:00.
    static QString duration(double seconds);
    // The first name there is: the call's own, the colleague's, the contact's; else the number.
    static QString displayName(const CallHistoryItem& item,
                               const std::optional<QString>& colleagueName,
                               const std::optional<QString>& contactName);
    // An incoming call that nobody took: not answered here, not elsewhere, not going on.
    static bool missed(const CallHistoryItem& item);
    // What became of the call: "In progress", the talk time, "Answered by a colleague",
    // "Failed", "Missed · Mailbox", "Missed", "Not answered"; an answered call whose talk time
    // is unknown reads "Answered".
    static QString status(const CallHistoryItem& item);
    // The status alone when the title is the number itself, else "number · status".
    static QString subtitle(const CallHistoryItem& item, const QString& displayName);
};

} // namespace kq
