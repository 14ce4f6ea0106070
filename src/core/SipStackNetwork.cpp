#include "core/SipStack.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/NetworkWatch.h"

// The stack's reaction to the network under it: a change drops every connection and the
// registration starts over; new name lookup settings bring a failed registration's retry
// forward.

namespace kq::core {

void SipStack::watchNetwork()
{
    // A new address, a new default route or waking from sleep: register again at once.
    // New name lookup settings alone keep the connections; they only bring a retry forward.
    NetworkWatch::Options watchOptions;
    if (!m_settings.lookupFiles.empty())
        watchOptions.lookupFiles = m_settings.lookupFiles;
    m_networkWatch = std::make_unique<NetworkWatch>(watchOptions, [this](unsigned changes) {
        if (changes != NetworkWatch::NameLookup)
            networkChanged();
        else if (m_owner && !m_closing)
            m_owner->lookupSettingsChanged();
    });
    m_networkWatch->start();
}

void SipStack::networkChanged()
{
    auto self = weak_from_this().lock(); // the caller may race with the last owner
    if (!self || m_closing)
        return;
    // One queued at a time: a burst of calls while the loop is busy becomes one.
    if (m_networkChangeQueued.exchange(true))
        return;
    if (!m_loop.post([self] {
            self->m_networkChangeQueued = false;
            self->onNetworkChanged();
        }))
        m_networkChangeQueued = false;
}

void SipStack::onNetworkChanged()
{
    if (!m_sip || !m_owner || m_closing)
        return;
    if (!m_settleTimer) {
        m_settleTimer = std::make_unique<struct tmr>();
        tmr_init(m_settleTimer.get());
    }
    // The first change acts at once; later ones within the settle time are folded into one
    // more at its end (an address comes, then its route...).
    if (tmr_isrunning(m_settleTimer.get())) {
        m_changeWhileSettling = true;
        return;
    }
    coreLog(CoreLogLevel::Info, QStringLiteral("network changed: new SIP connections"));
    renew();
    tmr_start(m_settleTimer.get(), static_cast<uint64_t>(m_settings.timing.networkSettle.count()),
              &SipStack::onSettleTimer, this);
}

void SipStack::onSettleTimer(void* arg)
{
    auto* self = static_cast<SipStack*>(arg);
    if (!self->m_changeWhileSettling || !self->m_owner || self->m_closing)
        return;
    self->m_changeWhileSettling = false;
    // Nothing to redo when the registration stands again and the route to the server still
    // leaves from the same address.
    if (self->m_owner->registered() && !self->m_route.localAddressMoved())
        return;
    self->onNetworkChanged();
}

bool SipStack::settling() const
{
    return m_settleTimer && tmr_isrunning(m_settleTimer.get());
}

void SipStack::renew()
{
    // Connections over the old network can look alive for minutes: every one is dropped, the
    // listeners too (the local address may have changed), and the registration starts over.
    dropConnections();
    if (m_owner)
        m_owner->registerAnew();
}

} // namespace kq::core
