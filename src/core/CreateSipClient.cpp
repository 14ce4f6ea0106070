/*
 * Builds each client as a LibreClient on the account and delegate, and hands the wait for stopped
 * clients to ReLoop.
 */
#include "core/CreateSipClient.h"

#include "core/LibreClient.h"
#include "core/ReLoop.h"

namespace kq::core {

std::unique_ptr<SipClient> createSipClient(const SipAccount& account,
                                           std::shared_ptr<ClientDelegate> delegate)
{
    return std::make_unique<LibreClient>(account, std::move(delegate));
}

void finishStoppedClients()
{
    ReLoop::joinStopped();
}

} // namespace kq::core
