#include "core/SipStreamGuards.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/SipStreamReader.h"

#include <algorithm>
#include <cstdint>

namespace kq::core {

namespace {

// Above TLS, which libre's SIP transport starts at layer 0: the helper sees plain text.
constexpr int kLayer = 10;
// The keepalive only tells when the connection goes; it never pings.
constexpr std::uint32_t kNeverPing = UINT32_MAX;

} // namespace

struct SipStreamGuards::Guard {
    struct tcp_conn* conn = nullptr;
    struct tcp_helper* helper = nullptr;    // freed with the connection
    struct sip_keepalive* closed = nullptr; // libre clears it when the connection goes
    SipStreamReader reader;

    bool alive() const { return closed != nullptr; }
    ~Guard()
    {
        if (!alive())
            return; // the helper went with its connection
        mem_deref(helper);
        mem_deref(closed);
    }

    static bool onReceive(int* err, struct mbuf* mb, bool*, void* arg);
    static void onClosed(int, void* arg)
    {
        static_cast<Guard*>(arg)->reader = {}; // the buffer is not needed any more
    }
};

bool SipStreamGuards::Guard::onReceive(int* err, struct mbuf* mb, bool*, void* arg)
{
    auto* self = static_cast<Guard*>(arg);
    SipStreamReader::Output out =
        self->reader.read(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
    for (const QString& note : out.notes)
        coreLog(CoreLogLevel::Info, QStringLiteral("SIP connection: %1").arg(note));
    for (QByteArray& answer : out.answers) {
        struct mbuf reply {};
        reply.buf = reinterpret_cast<uint8_t*>(answer.data());
        reply.size = reply.end = static_cast<std::size_t>(answer.size());
        // Below this helper only: through TLS when there is TLS.
        tcp_send_helper(self->conn, &reply, self->helper);
    }
    if (!out.fault.isEmpty()) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("SIP connection closed: %1 cannot be read").arg(out.fault));
        *err = EBADMSG;
        return true;
    }
    if (out.messages.isEmpty())
        return true; // nothing for libre yet
    mbuf_reset(mb);
    *err = mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(out.messages.constData()),
                          static_cast<std::size_t>(out.messages.size()));
    mb->pos = 0;
    return *err != 0;
}

SipStreamGuards::SipStreamGuards(struct sip* sip) : m_sip(sip) {}

SipStreamGuards::~SipStreamGuards() = default;

void SipStreamGuards::guard(const struct sip_msg* msg)
{
    if (!msg || (msg->tp != SIP_TRANSP_TCP && msg->tp != SIP_TRANSP_TLS))
        return;
    struct tcp_conn* conn = sip_msg_tcpconn(msg);
    if (!conn)
        return;
    std::erase_if(m_guards, [](const auto& g) { return !g->alive(); });
    if (std::any_of(m_guards.begin(), m_guards.end(),
                    [conn](const auto& g) { return g->conn == conn; }))
        return;
    auto g = std::make_unique<Guard>();
    g->conn = conn;
    if (sip_keepalive_start(&g->closed, m_sip, msg, kNeverPing, &Guard::onClosed, g.get()) != 0)
        return;
    if (tcp_register_helper(&g->helper, conn, kLayer, nullptr, nullptr, &Guard::onReceive,
                            g.get()) != 0) {
        g->closed = static_cast<struct sip_keepalive*>(mem_deref(g->closed));
        return;
    }
    m_guards.push_back(std::move(g));
}

int SipStreamGuards::guarded() const
{
    return static_cast<int>(
        std::count_if(m_guards.begin(), m_guards.end(), [](const auto& g) { return g->alive(); }));
}

} // namespace kq::core
