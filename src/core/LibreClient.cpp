/*
 * Forwards every SipClient call, the network change and the diagnostics request to the UserAgent
 * it creates from the account, delegate and settings, and keeps no other state.
 */
#include "core/LibreClient.h"

#include "core/LibreCall.h"
#include "core/UserAgent.h"

namespace kq::core {

LibreClient::LibreClient(const SipAccount& account, std::shared_ptr<ClientDelegate> delegate,
                         LibreSettings settings)
    : m_agent(UserAgent::create(account, std::move(delegate), std::move(settings)))
{}

LibreClient::~LibreClient()
{
    // The agent is stopped here as well as in stop(), so destroying the client without calling
    // stop() still stops it.
    m_agent->stop();
}

void LibreClient::start()
{
    m_agent->start();
}

void LibreClient::stop()
{
    m_agent->stop();
}

void LibreClient::reregister()
{
    m_agent->reregister();
}

void LibreClient::networkChanged()
{
    m_agent->networkChanged();
}

std::shared_ptr<Call> LibreClient::call(const QString& to)
{
    return m_agent->call(to);
}

std::optional<LoopDiagnostics> LibreClient::diagnostics()
{
    return m_agent->diagnostics();
}

} // namespace kq::core
