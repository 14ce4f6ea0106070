#include "ShownTime.h"

namespace kq {

void ShownTime::setTime(double time)
{
    if (time == m_time)
        return;
    m_time = time;
    emit timeChanged();
    follow();
}

void ShownTime::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
    follow();
}

void ShownTime::follow()
{
    // The first time given is taken on screen or off: a part made off screen has its time too.
    if ((!m_shown && m_timed) || m_now == m_time)
        return;
    m_timed = true;
    m_now = m_time;
    emit nowChanged();
}

} // namespace kq
