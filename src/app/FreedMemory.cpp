#include "FreedMemory.h"

#include "Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kq {

namespace {

// Long enough for a destroyed window's deferred deletions and a burst of frames to end, short
// enough that the release comes while the user looks rather than acts.
constexpr std::chrono::milliseconds settleTime{1500};
// A view that draws every second (the queues' clocks) never leaves that long without a frame: a
// burst is released at the latest this long after its first frame.
constexpr std::chrono::milliseconds longestWait{2500};

} // namespace

FreedMemory::FreedMemory(QQmlEngine* engine, Release release, QObject* parent)
    : QObject(parent), m_engine(engine), m_release(std::move(release))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &FreedMemory::release);
    QCoreApplication::instance()->installEventFilter(this);
}

void FreedMemory::release()
{
    if (std::exchange(m_windowHidden, false) && m_engine) {
        m_engine->collectGarbage();
        // The collection only schedules the deletion of the objects it let go of: they go now,
        // before malloc gives back the pages they held. Twice, for what their deletion lets go
        // of in turn.
        for (int pass = 0; pass < 2; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QThreadPool::globalInstance()->start(m_release);
}

void FreedMemory::tuneAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mappedBlockBytes);
#endif
}

void FreedMemory::endIdleThreadsSoon()
{
    QThreadPool::globalInstance()->setExpiryTimeout(int(idleThreadExpiry.count()));
}

void FreedMemory::releaseFreedPages()
{
    // The bundled fonts' data that the burst read (a face registered, tables copied for shaping,
    // new glyphs drawn) is mapped no longer: what is shown has its glyphs cached.
    Theme::releaseFontPages();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void FreedMemory::releaseSoon()
{
    if (!m_settle.isActive())
        m_burst.start();
    const std::chrono::milliseconds left =
        longestWait - std::chrono::milliseconds(m_burst.elapsed());
    m_settle.start(std::clamp(left, std::chrono::milliseconds(0), settleTime));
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
