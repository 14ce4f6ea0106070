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

QString Format::initials(const QString& name)
{
    return kq::initials(name);
}

int Format::initialsSize(qreal size)
{
    return int(std::round(size * 0.4 * 13.0 / 17.0));
}

QString Format::elapsed(qint64 seconds)
{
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
