#pragma once

#include "core/SipClient.h"

namespace kq::core {

// The core's SipClientFactory: a client on libre. Throws CoreError (invalidSettings) for an
// account it cannot use.
std::unique_ptr<SipClient> createSipClient(const SipAccount& account,
                                           std::shared_ptr<ClientDelegate> delegate);

// Waits until every stopped client has ended its calls and registration and freed what it
// held; for a clean exit (stop() itself does not wait).
void finishStoppedClients();

} // namespace kq::core
