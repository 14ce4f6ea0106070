#include "FreedMemory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>

#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kq {

namespace {

// Long enough for a destroyed window's deferred deletions and a burst of frames to end, short
// enough that the release comes while the user looks rather than acts.
constexpr std::chrono::milliseconds settleTime{1500};

} // namespace

FreedMemory::FreedMemory(QQmlEngine& engine, QObject* parent) : QObject(parent), m_engine(engine)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &FreedMemory::release);
    QCoreApplication::instance()->installEventFilter(this);
}

void FreedMemory::shareArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void FreedMemory::releaseSoon()
{
    m_settle.start();
}

void FreedMemory::release()
{
    if (std::exchange(m_windowHidden, false))
        m_engine.collectGarbage();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool FreedMemory::eventFilter(QObject* watched, QEvent* event)
{
    // Every frame of every window is asked for by an update request.
    const QEvent::Type type = event->type();
    if ((type == QEvent::UpdateRequest || type == QEvent::Hide) && watched->isWindowType()) {
        m_windowHidden = m_windowHidden || type == QEvent::Hide;
        releaseSoon();
    }
    return false;
}

} // namespace kq
