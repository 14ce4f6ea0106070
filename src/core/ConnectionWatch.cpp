#include "core/ConnectionWatch.h"

#include "core/Libre.h"

#include <cstdint>

namespace kq::core {

namespace {

// Far beyond any connection's life: the keepalive's ping never fires.
constexpr std::uint32_t kNeverPing = UINT32_MAX;

} // namespace

bool ConnectionWatch::start(struct sip* sip, const struct sip_msg* msg, LostHandler lost, void* arg)
{
    drop();
    if (!msg || (msg->tp != SIP_TRANSP_TCP && msg->tp != SIP_TRANSP_TLS))
        return false;
    return sip_keepalive_start(&m_keepalive, sip, msg, kNeverPing, lost, arg) == 0;
}

void ConnectionWatch::drop()
{
    m_keepalive = static_cast<struct sip_keepalive*>(mem_deref(m_keepalive));
}

} // namespace kq::core
