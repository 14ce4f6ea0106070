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
// libre's keepalive only tells when the connection goes; it never pings (we do).
constexpr std::uint32_t kNeverPing = UINT32_MAX;

std::uint64_t keepAliveWait(std::chrono::milliseconds interval)
{
    // 80-100 % of the interval (RFC 5626), so that clients behind one NAT do not ping together.
    const auto ms = static_cast<std::uint64_t>(interval.count());
    return ms - ms / 5 + rand_u32() % (ms / 5 + 1);
}

} // namespace

struct SipStreamGuards::Guard {
    SipStreamGuards* owner = nullptr;
    struct tcp_conn* conn = nullptr;
    struct tcp_helper* helper = nullptr;    // freed with the connection
    struct sip_keepalive* closed = nullptr; // libre clears it when the connection goes
    SipStreamReader reader;
    struct tmr pingTimer {};
    struct tmr answerTimer {};     // a ping waits for its answer
    struct tmr incompleteTimer {}; // part of a message waits for the rest
    bool pinged = false;           // a ping is out and nothing was heard since
    bool answersPings = false;     // the server answered a ping on this connection

    Guard()
    {
        tmr_init(&pingTimer);
        tmr_init(&answerTimer);
        tmr_init(&incompleteTimer);
    }
    bool alive() const { return closed != nullptr; }
    void stopTimers()
    {
        tmr_cancel(&pingTimer);
        tmr_cancel(&answerTimer);
        tmr_cancel(&incompleteTimer);
    }
    ~Guard()
    {
        stopTimers();
        if (!alive())
            return; // the helper went with its connection
        mem_deref(helper);
        mem_deref(closed);
    }

    void giveUp(const QString& why);
    static bool onReceive(int* err, struct mbuf* mb, bool*, void* arg);
    static void onPing(void* arg);
    static void onNoAnswer(void* arg);
    static void onIncomplete(void* arg);
    static void onClosed(int, void* arg)
    {
        auto* self = static_cast<Guard*>(arg);
        self->stopTimers();
        self->reader = {}; // the buffer is not needed any more
    }
};

void SipStreamGuards::Guard::giveUp(const QString& why)
{
    stopTimers();
    coreLog(CoreLogLevel::Warn, QStringLiteral("SIP connection given up: %1").arg(why));
    if (owner->m_lost)
        owner->m_lost(why); // may close this connection, and this guard with it
}

void SipStreamGuards::Guard::onPing(void* arg)
{
    auto* self = static_cast<Guard*>(arg);
    if (!self->alive())
        return;
    static const char ping[] = "\r\n\r\n";
    struct mbuf mb {};
    mb.buf = reinterpret_cast<uint8_t*>(const_cast<char*>(ping));
    mb.size = mb.end = 4;
    // Below this helper only: through TLS when there is TLS.
    const int err = tcp_send_helper(self->conn, &mb, self->helper);
    if (err) {
        self->giveUp(QStringLiteral("the keep-alive could not be sent"));
        return;
    }
    const SipStreamGuards::Settings& s = self->owner->m_settings;
    // The wait runs from the first ping nothing answered.
    if (!self->pinged)
        tmr_start(&self->answerTimer, static_cast<std::uint64_t>(s.answerLimit.count()),
                  &Guard::onNoAnswer, self);
    self->pinged = true;
    tmr_start(&self->pingTimer, keepAliveWait(s.keepAlive), &Guard::onPing, self);
}

void SipStreamGuards::Guard::onNoAnswer(void* arg)
{
    auto* self = static_cast<Guard*>(arg);
    // A server that never answers pings is not judged by them (it may not know RFC 5626).
    if (!self->alive() || !self->pinged || !self->answersPings)
        return;
    self->giveUp(QStringLiteral("no answer to the keep-alive"));
}

void SipStreamGuards::Guard::onIncomplete(void* arg)
{
    auto* self = static_cast<Guard*>(arg);
    if (!self->alive() || !self->reader.pending())
        return;
    self->giveUp(QStringLiteral("a message stayed incomplete"));
}

bool SipStreamGuards::Guard::onReceive(int* err, struct mbuf* mb, bool*, void* arg)
{
    auto* self = static_cast<Guard*>(arg);
    SipStreamReader::Output out =
        self->reader.read(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
    if (out.heard > 0 && self->pinged) {
        // Whatever comes after a ping shows the connection alive; a lone CRLF is its answer.
        self->pinged = false;
        self->answersPings = self->answersPings || out.crlfs > 0;
        tmr_cancel(&self->answerTimer);
    }
    // Part of a message may wait for the rest only so long; a new part starts a new wait.
    if (!self->reader.pending())
        tmr_cancel(&self->incompleteTimer);
    else if (out.heard > 0 || !tmr_isrunning(&self->incompleteTimer))
        tmr_start(&self->incompleteTimer,
                  static_cast<std::uint64_t>(self->owner->m_settings.incompleteLimit.count()),
                  &Guard::onIncomplete, self);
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

SipStreamGuards::SipStreamGuards(struct sip* sip, Settings settings,
                                 std::function<void(const QString&)> lost)
    : m_sip(sip), m_settings(settings), m_lost(std::move(lost))
{}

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
    g->owner = this;
    g->conn = conn;
    if (sip_keepalive_start(&g->closed, m_sip, msg, kNeverPing, &Guard::onClosed, g.get()) != 0)
        return;
    if (tcp_register_helper(&g->helper, conn, kLayer, nullptr, nullptr, &Guard::onReceive,
                            g.get()) != 0) {
        g->closed = static_cast<struct sip_keepalive*>(mem_deref(g->closed));
        return;
    }
    tmr_start(&g->pingTimer, keepAliveWait(m_settings.keepAlive), &Guard::onPing, g.get());
    m_guards.push_back(std::move(g));
}

int SipStreamGuards::guarded() const
{
    return static_cast<int>(
        std::count_if(m_guards.begin(), m_guards.end(), [](const auto& g) { return g->alive(); }));
}

} // namespace kq::core
