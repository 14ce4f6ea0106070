/*
 * Builds the texts of one recents row from a CallHistoryItem. duration formats talk time, and
 * displayName takes the first name found. missed and status classify the call, and subtitle joins
 * the number and the status.
 */
#include "RecentRowText.h"

#include "Format.h"

#include <QCoreApplication>

#include <cmath>

namespace kq {

namespace {

// Translates under the "RecentRow" context, since the class is not a QObject and has no tr of its
// own.
QString tr(const char* text)
{
    return QCoreApplication::translate("RecentRow", text);
}

} // namespace

QString RecentRowText::duration(double seconds)
{
    // NaN fails every comparison, so NaN, zero and negatives all end here.
    if (!(seconds > 0)) // also NaN
        return QStringLiteral("0:00");
    double whole = std::floor(seconds);
    const double fraction = seconds - whole;
    // A half goes to the even second: 2.5 gives 2, 3.5 gives 4, and 65.2 gives 65, which reads
    // "1:05".
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    const qint64 total = Format::wholeSeconds(whole);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString RecentRowText::displayName(const CallHistoryItem& item,
                                   const std::optional<QString>& colleagueName,
                                   const std::optional<QString>& contactName)
{
    if (item.name)
        return *item.name;
    if (colleagueName)
        return *colleagueName;
    if (contactName)
        return *contactName;
    return item.remote;
}

bool RecentRowText::missed(const CallHistoryItem& item)
{
    return item.incoming && !item.answered && !item.inProgress && !item.answeredElsewhere;
}

QString RecentRowText::status(const CallHistoryItem& item)
{
    if (item.inProgress)
        return tr("In progress");
    // Order matters: a call in progress wins first, and an answered call with a known length shows
    // it before any later case.
    if (item.answered && item.duration)
        return duration(*item.duration);
    if (item.answeredElsewhere)
        return tr("Answered by a colleague");
    if (item.failure)
        return tr("Failed");
    // Answered, but when it ended is not known (no end time yet): not a missed call.
    if (item.answered)
        return tr("Answered");
    if (item.incoming && item.voicemail)
        return tr("Missed · Mailbox");
    if (item.incoming)
        return tr("Missed");
    return tr("Not answered");
}

QString RecentRowText::subtitle(const CallHistoryItem& item, const QString& displayName)
{
    const QString text = status(item);
    // When no name was found, displayName returned the number itself, so the status is not
    // preceded by a repeated number.
    if (displayName == item.remote)
        return text;
    return item.remote + QStringLiteral(" · ") + text;
}

} // namespace kq
