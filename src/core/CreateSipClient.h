#pragma once

#include "core/SipClient.h"

namespace kq::core {

// The core's SipClientFactory: a client on libre. Throws CoreError (invalidSettings) for an
// account it cannot use.
std::unique_ptr<SipClient> createSipClient(const SipAccount& account,
                                           std::shared_ptr<ClientDelegate> delegate);

} // namespace kq::core
