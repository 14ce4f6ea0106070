#pragma once

#include "data/CallLogPage.h"
#include "data/Recents.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kq {

// One line of the call history the screens show: a call of the server's log, or a call of this
// computer's own list that failed or is still going on. Identified by `id`.
struct CallHistoryItem {
    QString id{};
    QString remote{};
    std::optional<QString> name{};
    bool incoming = false;
    QDateTime date{};
    std::optional<double> duration{}; // talk time in seconds
    bool answered = false;
    bool voicemail = false;
    std::optional<QString> failure{};
    bool inProgress = false;
    bool answeredElsewhere = false;

    bool operator==(const CallHistoryItem&) const = default;
};

// Who the user is, to tell calls the user placed from calls the user received.
struct CallHistoryIdentity {
    std::optional<QString> extension{};
    // The SIP user names that stand for the user; empty names are ignored.
    QSet<QString> userNames{};
    std::optional<QString> name{};

    bool operator==(const CallHistoryIdentity&) const = default;
};

// The merge of the server's call log with the local call list, newest first. Pure functions.
class CallHistoryItems {
public:
    using Item = CallHistoryItem;
    using Identity = CallHistoryIdentity;

    // Server rows, then the local entries that failed or are in progress (all local entries
    // while the server log is empty), stably sorted by date, newest first. A failed local call
    // that the server logged as well is listed once, as the local entry with its reason: the
    // row it pairs with (placed by the user, not answered, to the same number, started within
    // `pairingWindow` of it) is left out.
    static QList<Item> merge(const QList<CallLogRow>& rows, const QList<RecentsEntry>& local,
                             const Identity& identity);
    static Item item(const CallLogRow& row, const Identity& identity);
    static Item item(const RecentsEntry& entry);
    // Whether the user placed the call that came from `from`.
    static bool isMine(const QString& from, const std::optional<QString>& fromName,
                       const Identity& identity);
    // An ISO 8601 date and time, with or without fractional seconds; a time without a zone is
    // taken as UTC. None when it does not parse.
    static std::optional<QDateTime> timestamp(const QString& text);
    // How far apart the phone's and the server's start times of one call may lie: the setup
    // delay and the two clocks' difference.
    static constexpr qint64 pairingWindowSecs = 120;
    // The date of a row whose start does not parse: before every real date, so it sorts last.
    static QDateTime earliest();

private:
    // Drops the server items (the first `serverItems`) that a failed local item stands for.
    static void leaveOutLoggedFailures(QList<Item>& items, qsizetype serverItems);
};

} // namespace kq
