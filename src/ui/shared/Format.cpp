#include "Format.h"

#include "DayLabel.h"
#include "DialableText.h"
#include "Initials.h"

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

} // namespace kq
