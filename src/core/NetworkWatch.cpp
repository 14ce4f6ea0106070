/*
 * Merges netlink changes, waking from sleep and writes to the name lookup files into one report of
 * Change bits. Each source calls noted(). With a settle time the bits gather in m_pending, and the
 * first of them starts a one-shot timer. When it fires, any netlink messages still queued are read
 * and the sum goes to the handler once. With a zero settle time each batch is reported at once. A
 * sleep or lookup watch that fails to open is dropped, and the others keep working.
 */
#include "core/NetworkWatch.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/LookupFilesWatch.h"
#include "core/NetlinkWatch.h"
#include "core/SleepWatch.h"

#include <QByteArrayList>

namespace kq::core {

NetworkWatch::NetworkWatch(Options options, Handler handler)
    : m_options(std::move(options)), m_handler(std::move(handler)),
      m_settleTimer(std::make_unique<struct tmr>())
{
    tmr_init(m_settleTimer.get());
    m_netlink = std::make_unique<NetlinkWatch>(m_options.receiveBuffer,
                                               [this](unsigned changes) { noted(changes); });
}

NetworkWatch::~NetworkWatch()
{
    tmr_cancel(m_settleTimer.get());
}

void NetworkWatch::start()
{
    // A netlink watch that fails to open is closed so that watchingNetwork() reports false; the
    // object stays, since carrier() and takeNetlink() use it.
    if (!m_netlink->open())
        m_netlink->close();
    if (m_options.watchSleep) {
        m_sleep = std::make_unique<SleepWatch>(m_options.systemBus, [this] { noted(Resumed); });
        if (!m_sleep->open())
            m_sleep.reset();
    }
    if (!m_options.lookupFiles.empty()) {
        m_lookup = std::make_unique<LookupFilesWatch>(m_options.lookupFiles,
                                                      [this] { noted(NameLookup); });
        if (!m_lookup->open())
            m_lookup.reset();
    }
}

bool NetworkWatch::watchingNetwork() const
{
    return m_netlink->watching();
}

bool NetworkWatch::watchingSleep() const
{
    return m_sleep && m_sleep->watching();
}

bool NetworkWatch::watchingLookup() const
{
    return m_lookup && m_lookup->watching();
}

bool NetworkWatch::timerArmed() const
{
    return (m_sleep && m_sleep->timerArmed()) || tmr_isrunning(m_settleTimer.get());
}

std::optional<bool> NetworkWatch::carrier(unsigned index) const
{
    return m_netlink->carrier(index);
}

void NetworkWatch::takeNetlink(const void* data, std::size_t size)
{
    m_netlink->take(data, size);
}

QByteArray NetworkWatch::describe(unsigned changes)
{
    QByteArrayList parts;
    if (changes & Addresses)
        parts << "addresses";
    if (changes & Routes)
        parts << "default routes";
    if (changes & LinkDown)
        parts << "a link lost its carrier";
    if (changes & LinkUp)
        parts << "a link has its carrier";
    if (changes & Resumed)
        parts << "resumed from sleep";
    if (changes & NameLookup)
        parts << "name lookup settings";
    return parts.join(", ");
}

// What a part read: reported at once without a settle time, else with what follows it.
void NetworkWatch::noted(unsigned changes)
{
    note(changes);
    if (m_options.settle.count() == 0)
        flush();
}

void NetworkWatch::note(unsigned changes)
{
    if (!changes)
        return;
    m_pending |= changes;
    // Only the first change of a window starts the timer; later ones join it, so a burst is
    // reported settle after its first change, not its last.
    if (m_options.settle.count() > 0 && !tmr_isrunning(m_settleTimer.get()))
        tmr_start(m_settleTimer.get(), static_cast<std::uint64_t>(m_options.settle.count()),
                  &NetworkWatch::onSettled, this);
}

void NetworkWatch::onSettled(void* arg)
{
    auto* self = static_cast<NetworkWatch*>(arg);
    // Whatever else arrived within the window belongs to this report.
    if (self->m_netlink->watching())
        self->m_netlink->read();
    // The read above may have gone through note() and armed the timer again; cancelling it leaves
    // no timer running once these changes are flushed, so the next change opens a fresh window.
    tmr_cancel(self->m_settleTimer.get());
    self->flush();
}

void NetworkWatch::flush()
{
    if (!m_pending)
        return;
    const unsigned changes = m_pending;
    m_pending = 0;
    coreLog(CoreLogLevel::Info,
            QStringLiteral("network changed: %1").arg(QString::fromLatin1(describe(changes))));
    m_handler(changes);
}

} // namespace kq::core
