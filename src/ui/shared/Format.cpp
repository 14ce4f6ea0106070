/*
 * Static text helpers for QML. dayLabel, dialable, pastedNumber and initials hand on to free
 * functions, with dayLabel taking the current time as `now`; the other helpers compute their
 * results here.
 */
#include "Format.h"

#include "DayLabel.h"
#include "DialableText.h"
#include "Initials.h"

#include <algorithm>
#include <cmath>

namespace kq {

QString Format::dayLabel(const QDateTime& date)
{
    return kq::dayLabel(date, QDateTime::currentDateTime());
}

QString Format::dialable(const QString& text)
{
    return dialableText(text);
}

QString Format::pastedNumber(const QString& text)
{
    return kq::pastedNumber(text);
}

QString Format::initials(const QString& name)
{
    return kq::initials(name);
}

QString Format::duration(double seconds)
{
    // nearbyint rounds in the default mode, to nearest with halves to even.
    const qint64 total = wholeSeconds(std::nearbyint(seconds));
    // Example: 3999.4 s rounds to 3999 and reads "66:39"; the minutes grow past 59 without
    // becoming hours.
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

qint64 Format::wholeSeconds(double whole)
{
    if (!std::isfinite(whole) || whole <= 0)
        return 0;
    // Values at or past 2^52 are held there, so the conversion to qint64 never overflows.
    return whole >= double(maxSeconds) ? maxSeconds : qint64(whole);
}

QDateTime Format::isoDate(const QString& text)
{
    // Text without a 'T' has no time part, so it is rejected before parsing and returns an invalid
    // date.
    if (!text.contains(u'T'))
        return {};
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Without a designator Qt reads local time; the server means UTC.
    if (date.isValid() && date.timeSpec() == Qt::LocalTime)
        date.setTimeSpec(Qt::UTC);
    return date;
}

int Format::initialsSize(qreal size)
{
    return int(std::round(size * 0.4 * 13.0 / 17.0));
}

QString Format::elapsed(qint64 seconds)
{
    // Negative input is clamped first, so no part of the text can carry a minus sign.
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace kq
