/*
 * Builds the list the call screens show from the server's call log and this computer's call list.
 * Each server row becomes an item whose direction, remote party and answered state are worked out
 * against the user's identity. Local entries that failed or are still going on join the server
 * items, and a failed local call that pairs with the server's unanswered row for the same number
 * makes that row drop out. The result is stably sorted newest first; every function is static and
 * keeps no state.
 */
#include "session/CallHistoryItem.h"

#include <QMultiHash>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

namespace kq {

namespace {

// "a.b.c" stands for every caller that begins with "a.b."; any other name only for callers that
// begin with the name itself.
QString prefixOf(const QString& userName)
{
    const QStringList pieces = userName.split(u'.', Qt::SkipEmptyParts);
    // SkipEmptyParts makes "a..b.c" count as three pieces too, giving "a.b."; "a.b", with two
    // pieces, stays "a.b" whole.
    if (pieces.size() == 3)
        return pieces.at(0) + u'.' + pieces.at(1) + u'.';
    return userName;
}

} // namespace

QDateTime CallHistoryItems::earliest()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

std::optional<QDateTime> CallHistoryItems::timestamp(const QString& text)
{
    // A date alone is no point in time.
    if (!text.contains(u'T'))
        return std::nullopt;
    // Text with fractional seconds parses on the first try; text without them falls to the plain
    // ISO parse.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // A time without a zone parses as local time; setTimeZone keeps its clock fields and reads
    // them as UTC, so "T10:00:00" means 10:00 UTC on every machine.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed.setTimeZone(QTimeZone::utc());
    return parsed;
}

bool CallHistoryItems::isMine(const QString& from, const std::optional<QString>& fromName,
                              const Identity& identity)
{
    // Checked in order: the extension exactly, then each user name or its prefix, then the display
    // name only when both sides have one, where a mismatch answers false.
    if (identity.extension && *identity.extension == from)
        return true;
    for (const QString& userName : identity.userNames) {
        // Before this computer has a SIP account its user name is empty; an empty prefix would
        // make every caller the user.
        if (userName.isEmpty())
            continue;
        if (userName == from || from.startsWith(prefixOf(userName)))
            return true;
    }
    if (fromName && identity.name)
        return *fromName == *identity.name;
    return false;
}

CallHistoryItem CallHistoryItems::item(const CallLogRow& row, const Identity& identity)
{
    const bool own = isMine(row.from, row.fromName, identity);
    bool incoming = false;
    // A call from the user is outgoing whatever else the row says; otherwise the user's own role
    // decides, and only without it the log's direction, where anything but "outbound" counts as
    // incoming.
    if (own)
        incoming = false;
    else if (row.mine)
        incoming = row.mine->role == QLatin1String("callee");
    else
        incoming = row.direction != QLatin1String("outbound");

    Item item;
    item.id = row.callUuid;
    item.incoming = incoming;
    item.remote = incoming ? row.from : row.to;
    item.name = incoming ? row.fromName : row.toName;
    item.date = timestamp(row.startAt).value_or(earliest());

    const auto answerAt = row.answerAt ? timestamp(*row.answerAt) : std::nullopt;
    const auto endAt = row.endAt ? timestamp(*row.endAt) : std::nullopt;
    // Talk time runs from the answer, not the start, so ringing is left out; without both times
    // parsed there is no duration.
    if (answerAt && endAt)
        item.duration = double(answerAt->msecsTo(*endAt)) / 1000.0;

    item.voicemail = row.voicemail.value_or(false);
    // An incoming call without the user's own part counts as answered only when an answer time
    // exists and voicemail did not take it.
    if (!incoming)
        item.answered = answerAt.has_value();
    else if (row.mine)
        item.answered = row.mine->answeredByMe;
    else
        item.answered = answerAt.has_value() && !item.voicemail;
    // True only when the user's part says the user did not answer but the log names someone who
    // did.
    item.answeredElsewhere =
        incoming && row.mine && row.answeredBy.has_value() && !row.mine->answeredByMe;
    return item;
}

CallHistoryItem CallHistoryItems::item(const RecentsEntry& entry)
{
    Item item;
    item.id = entry.id.toString(QUuid::WithoutBraces).toUpper();
    item.remote = entry.remote;
    item.name = entry.name;
    item.incoming = entry.incoming;
    item.date = entry.date;
    item.duration = entry.duration;
    item.answered = entry.answered;
    item.failure = entry.failure;
    item.inProgress = entry.inProgress.value_or(false);
    return item;
}

void CallHistoryItems::leaveOutLoggedFailures(QList<Item>& items, qsizetype serverItems)
{
    // The server's rows of calls the user placed that nobody answered, by the number called.
    QMultiHash<QString, qsizetype> unanswered;
    bool anyFailure = false;
    // Without any failed local entry nothing can pair, so the rows stay as they are.
    for (qsizetype i = serverItems; i < items.size() && !anyFailure; ++i)
        anyFailure = items.at(i).failure.has_value();
    if (!anyFailure)
        return;
    for (qsizetype i = 0; i < serverItems; ++i) {
        const Item& row = items.at(i);
        if (!row.incoming && !row.answered)
            unanswered.insert(row.remote, i);
    }
    QList<bool> paired(serverItems, false);
    for (qsizetype i = serverItems; i < items.size(); ++i) {
        const Item& entry = items.at(i);
        if (!entry.failure || entry.incoming)
            continue;
        std::optional<qsizetype> nearest;
        // Starting one past the window lets only rows at most 120 seconds apart qualify: 120
        // seconds apart pairs, 121 does not.
        qint64 nearestSecs = pairingWindowSecs + 1;
        for (auto it = unanswered.constFind(entry.remote);
             it != unanswered.cend() && it.key() == entry.remote; ++it) {
            // Among the unpaired rows for the same number the nearest in time wins, and each row
            // pairs with one local failure at most; earlier local entries choose first.
            const qint64 apart = std::abs(items.at(*it).date.secsTo(entry.date));
            if (!paired.at(*it) && apart < nearestSecs) {
                nearest = *it;
                nearestSecs = apart;
            }
        }
        if (nearest)
            paired[*nearest] = true;
    }
    if (!paired.contains(true))
        return;
    QList<Item> kept;
    kept.reserve(items.size());
    // Every local item stays; a server item stays unless it was paired. The order is kept for the
    // stable sort that follows.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (i >= serverItems || !paired.at(i))
            kept.append(std::move(items[i]));
    items = std::move(kept);
}

QList<CallHistoryItem> CallHistoryItems::merge(const QList<CallLogRow>& rows,
                                               const QList<RecentsEntry>& local,
                                               const Identity& identity)
{
    QList<Item> items;
    items.reserve(rows.size() + local.size());
    for (const CallLogRow& row : rows)
        items.append(item(row, identity));
    const qsizetype serverItems = items.size();
    for (const RecentsEntry& entry : local)
        if (entry.failure || entry.inProgress.value_or(false) || rows.isEmpty())
            items.append(item(entry));
    leaveOutLoggedFailures(items, serverItems);
    // Stable sort: at equal dates server items stay ahead of local ones.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.date > b.date; });
    return items;
}

} // namespace kq
