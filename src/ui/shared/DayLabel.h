#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace kq {

// The short day text at a list row's trailing edge, relative to `now`: the time for today,
// "Yesterday", the weekday for up to six whole days back, else the numeric date. A date in the
// future that is not today shows its date: a weekday name would read as one in the past week.
QString dayLabel(const QDateTime& date, const QDateTime& now, const QLocale& locale = QLocale());

} // namespace kq
