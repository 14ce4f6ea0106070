#include "core/UserAgent.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/NetworkWatch.h"
#include "core/Registration.h"
#include "core/UserAgentSupport.h"

#include <mutex>

// The agent's reaction to the network under it: a change drops every connection and registers
// anew; new name lookup settings bring a failed registration's retry forward.

namespace kq::core {

namespace {

std::mutex lookupFilesMutex;
std::vector<QByteArray> sharedLookupFiles;

} // namespace

void UserAgent::startNetworkWatch()
{
    // A new address, a new default route or waking from sleep: register again at once. Watched
    // before the first attempt, so that nothing after its failure goes unseen.
    // New name lookup settings alone keep the connections; they only bring a retry forward.
    NetworkWatch::Options watchOptions;
    if (auto files = lookupFiles(); !files.empty())
        watchOptions.lookupFiles = std::move(files);
    m_networkWatch = std::make_unique<NetworkWatch>(watchOptions, [this](unsigned changes) {
        if (changes == NetworkWatch::NameLookup)
            onLookupChanged();
        else
            networkChanged();
    });
    m_networkWatch->start();
}

void UserAgent::setLookupFiles(std::vector<QByteArray> files)
{
    std::lock_guard lock(lookupFilesMutex);
    sharedLookupFiles = std::move(files);
}

std::vector<QByteArray> UserAgent::lookupFiles()
{
    std::lock_guard lock(lookupFilesMutex);
    return sharedLookupFiles;
}

void UserAgent::networkChanged()
{
    auto self = weak_from_this().lock(); // the caller may race with the last owner
    if (!self || m_stopping)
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

void UserAgent::onNetworkChanged()
{
    if (!m_sip || !m_binding || m_stopping)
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
    renewConnections();
    tmr_start(m_settleTimer.get(), static_cast<uint64_t>(m_timing.networkSettle.count()),
              &UserAgent::onSettleTimer, this);
}

void UserAgent::onSettleTimer(void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    if (!self->m_changeWhileSettling || !self->m_binding || self->m_stopping)
        return;
    self->m_changeWhileSettling = false;
    // Nothing to redo when the registration stands again and the route to the server still
    // leaves from the same address.
    struct sa now;
    if (self->m_binding->registered() && self->m_serverAddress &&
        agent::routeSource(*self->m_serverAddress, &now) && self->m_mediaAddress &&
        sa_cmp(&now, self->m_mediaAddress.get(), SA_ADDR))
        return;
    self->onNetworkChanged();
}

void UserAgent::renewConnections()
{
    // Connections over the old network can look alive for minutes: every one is dropped, the
    // listeners too (the local address may have changed), and the registration starts over.
    renewTransports();
    m_binding->restart();
}

void UserAgent::renewTransports()
{
    sip_transp_flush(m_sip);
    m_transportsUp = false; // the next attempt looks the server up again
    // The flush took the calls' connections without a word to them.
    for (auto& call : m_calls)
        call->connectionDropped();
}
} // namespace kq::core
