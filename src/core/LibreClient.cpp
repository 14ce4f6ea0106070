#include "core/LibreClient.h"

#include "core/LibreCall.h"
#include "core/UserAgent.h"

namespace kq::core {

LibreClient::LibreClient(const SipAccount& account, std::shared_ptr<ClientDelegate> delegate)
    : m_agent(UserAgent::create(account, std::move(delegate)))
{}

LibreClient::~LibreClient()
{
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

} // namespace kq::core
