#include "DayLabel.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace kq {

QString dayLabel(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    const QDateTime local = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 calendarDays = local.date().daysTo(localNow.date());
    if (calendarDays == 0) {
        // Hours and minutes only, also where the locale's short form carries seconds (C).
        QString format = locale.timeFormat(QLocale::ShortFormat);
        format.remove(QRegularExpression(QStringLiteral("[^hHmaApP]*s+")));
        return locale.toString(local.time(), format);
    }
    if (calendarDays == 1)
        return QCoreApplication::translate("kq::DayLabel", "Yesterday");
    if (calendarDays > 1) {
        // Whole days elapsed, not calendar days: 1 day 20 hours back counts as 1.
        qint64 elapsed = calendarDays;
        if (local.addDays(elapsed) > localNow)
            --elapsed;
        if (elapsed < 7)
            return locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat);
    }
    return locale.toString(local.date(), QLocale::ShortFormat);
}

} // namespace kq
