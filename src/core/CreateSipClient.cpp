#include "core/CreateSipClient.h"

#include "core/LibreClient.h"

namespace kq::core {

std::unique_ptr<SipClient> createSipClient(const SipAccount& account,
                                           std::shared_ptr<ClientDelegate> delegate)
{
    return std::make_unique<LibreClient>(account, std::move(delegate));
}

} // namespace kq::core
