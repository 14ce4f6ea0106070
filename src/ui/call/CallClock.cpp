/*
 * Supplies the time a call status counts against: a stored time once setNow() is given a valid
 * one, else current UTC, with nowChanged fired each second only while ticking is asked for and no
 * time is stored.
 */
#include "CallClock.h"

#include <QTimerEvent>

namespace kq::ui {

CallClock::CallClock(QObject* parent) : QObject(parent) {}

QDateTime CallClock::now() const
{
    return m_set.isValid() ? m_set : QDateTime::currentDateTimeUtc();
}

void CallClock::setNow(const QDateTime& now)
{
    // An invalid time is never skipped: storing it returns the clock to the wall time, with
    // ticking off until setTicking(true).
    if (m_set == now && now.isValid())
        return;
    m_set = now;
    setTicking(false);
    emit nowChanged();
}

void CallClock::setTicking(bool ticking)
{
    ticking = ticking && !isSet();
    if (ticking == (m_timer != 0))
        return;
    if (ticking) {
        m_timer = startTimer(1000);
        // The first second shows at once, not a second late.
        emit nowChanged();
    } else {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void CallClock::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        emit nowChanged();
}

} // namespace kq::ui
