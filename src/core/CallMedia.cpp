#include "core/CallMedia.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/RtpSequence.h"
#include "core/UserAgent.h"

#include <netinet/in.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <deque>

namespace kq::core {

namespace {

constexpr int kPtime = 20;
// How long the send clock waits for a captured frame before it sends silence instead.
constexpr int kMicPatience = 3 * kPtime;
constexpr std::uint8_t kPcmu = 0;
constexpr std::uint8_t kPcma = 8;
constexpr char kTelevPt[] = "101";
constexpr int kToneTicks = 5; // 100 ms per key
constexpr int kGapTicks = 3;  // 60 ms between keys, after the end packets
constexpr int kSrtpLayer = 20;
constexpr std::size_t kSrtpKeyBytes = 30;
constexpr char kCryptoSuite[] = "AES_CM_128_HMAC_SHA1_80";

// kPcmu or kPcma for a format of that name (under its static number or a dynamic one), or -1.
inline int g711Codec(const struct sdp_format& fmt)
{
    if (fmt.pt == kPcmu || fmt.pt == kPcma)
        return fmt.pt; // static: the number alone says it
    if (fmt.srate != 8000 || fmt.ch > 1 || !fmt.name)
        return -1;
    if (str_casecmp(fmt.name, "PCMU") == 0)
        return kPcmu;
    if (str_casecmp(fmt.name, "PCMA") == 0)
        return kPcma;
    return -1;
}

} // namespace

// The libre part of the media, on the loop thread.
struct CallMedia::State {
    struct rtp_sock* rtp = nullptr;
    struct sdp_session* sdp = nullptr;
    struct sdp_media* audio = nullptr;
    struct telev* telev = nullptr;
    struct srtp* srtpTx = nullptr;
    struct srtp* srtpRx = nullptr;
    struct srtp* srtcpTx = nullptr;
    struct srtp* srtcpRx = nullptr;
    struct udp_helper* rtpHelper = nullptr;
    struct udp_helper* rtcpHelper = nullptr;
    struct mbuf* out = nullptr;
    struct tmr sendTimer {};
    struct tmr watchTimer {};
    struct sa remote {};
    bool stopped = false; // the call is over
    bool remoteSet = false;
    bool sending = false;
    bool rtcpStarted = false;
    bool watching = false;         // the far end is expected to send: its silence is noticed
    std::uint64_t watchedFrom = 0; // loop clock when the current watch began
    int audioPt = -1;              // as the far end numbers it
    int audioCodec = -1;           // kPcmu or kPcma, whatever number it goes under
    int televPt = -1;
    std::uint32_t ts = 0;
    std::uint32_t toneTs = 0;
    std::uint64_t nextTick = 0;
    int statsTicks = 0; // frames sent since the statistics were last published
    RtpSequence sequence;
    std::uint32_t peerSsrc = 0;
    bool havePeerSsrc = false;
    bool farEndSeen = false;
    double farEndLoss = 0;
    double farEndJitterMs = 0;
    std::deque<int> keys;
    int toneLeft = 0;
    int gapLeft = 0;
    int toneCode = -1;
    std::array<std::uint8_t, kSrtpKeyBytes> txKey{};
    QByteArray cryptoTag = "1";

    State()
    {
        tmr_init(&sendTimer);
        tmr_init(&watchTimer);
    }
};

CallMedia::CallMedia(LibreCall& call) : m_call(call), m_state(std::make_unique<State>()) {}

// Every libre object was freed on the loop by release().
CallMedia::~CallMedia() = default;

void CallMedia::pushMicFrame(std::span<const std::int16_t> frame)
{
    m_mic.write(frame);
    // A frame goes out as soon as it is captured instead of waiting up to a frame for the send
    // clock; one wake-up of the loop covers every frame pushed before it runs.
    if (m_call.isOver() || m_micPosted.exchange(true, std::memory_order_acq_rel))
        return;
    if (!m_call.agent().loop().post([weak = m_call.weak_from_this()] {
            if (const auto call = weak.lock())
                call->media().sendCaptured();
        }))
        m_micPosted.store(false, std::memory_order_release);
}

std::size_t CallMedia::pullSpeakerFrame(std::span<std::int16_t> out)
{
    if (out.empty())
        return 0;
    return m_speaker.read(out.first(std::min<std::size_t>(out.size(), kFrameSamples)), true);
}

CallStatistics CallMedia::statistics() const
{
    // The loop publishes the RTCP figures (each second and at the end); reading them does not
    // wait for it.
    std::lock_guard lock(m_statsMutex);
    CallStatistics stats = m_stats;
    stats.packetsReceived = m_received.load(std::memory_order_relaxed);
    return stats;
}

std::vector<std::uint64_t> CallMedia::counters() const
{
    return {m_received.load(std::memory_order_relaxed), m_sent.load(std::memory_order_relaxed)};
}

void CallMedia::queueKeyTone(char key)
{
    m_state->keys.push_back(telev_digit2code(key));
}

void CallMedia::stop()
{
    State& m = *m_state;
    m.stopped = true;
    tmr_cancel(&m.sendTimer);
    tmr_cancel(&m.watchTimer);
    m.watching = false;
    refreshStatistics();
}

void CallMedia::release()
{
    State& m = *m_state;
    m.stopped = true;
    tmr_cancel(&m.sendTimer);
    tmr_cancel(&m.watchTimer);
    m.watching = false;
    m.rtpHelper = static_cast<struct udp_helper*>(mem_deref(m.rtpHelper));
    m.rtcpHelper = static_cast<struct udp_helper*>(mem_deref(m.rtcpHelper));
    m.rtp = static_cast<struct rtp_sock*>(mem_deref(m.rtp));
    m.audio = nullptr; // owned by the SDP session
    m.sdp = static_cast<struct sdp_session*>(mem_deref(m.sdp));
    m.telev = static_cast<struct telev*>(mem_deref(m.telev));
    m.srtpTx = static_cast<struct srtp*>(mem_deref(m.srtpTx));
    m.srtpRx = static_cast<struct srtp*>(mem_deref(m.srtpRx));
    m.srtcpTx = static_cast<struct srtp*>(mem_deref(m.srtcpTx));
    m.srtcpRx = static_cast<struct srtp*>(mem_deref(m.srtcpRx));
    m.out = static_cast<struct mbuf*>(mem_deref(m.out));
}

void CallMedia::refreshStatistics() const
{
    State& m = *m_state;
    CallStatistics stats;
    if (m.rtp && m.havePeerSsrc) {
        struct rtcp_stats rs {};
        if (rtcp_stats(m.rtp, m.peerSsrc, &rs) == 0) {
            stats.packetsLost = static_cast<quint64>(std::max(0, rs.rx.lost));
            stats.jitterMs = rs.rx.jit / 1000.0;
            if (rs.rtt > 0)
                stats.roundTripMs = rs.rtt / 1000.0;
        }
    }
    if (m.farEndSeen) {
        stats.farEndLoss = m.farEndLoss;
        stats.farEndJitterMs = m.farEndJitterMs;
    }
    std::lock_guard lock(m_statsMutex);
    if (m.rtp)
        m_stats = stats;
}

int CallMedia::unusableAudioLines(const struct mbuf* offer)
{
    // Audio lines with port 0 before the first one with a port.
    const QByteArray text(reinterpret_cast<const char*>(offer->buf + offer->pos),
                          static_cast<qsizetype>(offer->end - offer->pos));
    int unusable = 0;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("m=audio "))
            continue;
        if (line.split(' ').value(1) != "0")
            return unusable;
        ++unusable;
    }
    return 0;
}

void CallMedia::setUp(int unusableFirst)
{
    State& m = *m_state;
    const bool srtp = m_call.agent().srtpRequired();
    int err = rtp_listen(&m.rtp, IPPROTO_UDP, m_call.agent().stack().mediaAddress(), 16384, 32766,
                         true, &CallMedia::onRtp, &CallMedia::onRtcp, this);
    if (!err)
        err = sdp_session_alloc(&m.sdp, m_call.agent().stack().mediaAddress());
    // libre pairs an offer's audio lines with ours in order: audio lines the offer disabled
    // (port 0) before a usable one are paired with streams of no format, which the answer
    // declines in their place, and ours answers the usable one.
    for (int i = 0; i < unusableFirst && !err; ++i) {
        struct sdp_media* declined = nullptr; // owned by the session
        err = sdp_media_add(&declined, m.sdp, "audio", 0, srtp ? "RTP/SAVP" : "RTP/AVP");
    }
    if (!err)
        err = sdp_media_add(&m.audio, m.sdp, "audio", sa_port(rtp_local(m.rtp)),
                            srtp ? "RTP/SAVP" : "RTP/AVP");
    if (!err)
        err = sdp_format_add(nullptr, m.audio, false, "0", "PCMU", 8000, 1, nullptr, nullptr,
                             nullptr, false, nullptr);
    if (!err)
        err = sdp_format_add(nullptr, m.audio, false, "8", "PCMA", 8000, 1, nullptr, nullptr,
                             nullptr, false, nullptr);
    if (!err)
        err = sdp_format_add(nullptr, m.audio, false, kTelevPt, "telephone-event", 8000, 1, nullptr,
                             nullptr, nullptr, false, "0-15");
    if (!err)
        sdp_media_set_lattr(m.audio, true, "ptime", "%d", kPtime);
    if (!err)
        err = telev_alloc(&m.telev, kPtime);
    if (!err)
        m.out = mbuf_alloc(512);
    if (!err && !m.out)
        err = ENOMEM;
    if (!err && srtp) {
        rand_bytes(m.txKey.data(), m.txKey.size());
        err =
            srtp_alloc(&m.srtpTx, SRTP_AES_CM_128_HMAC_SHA1_80, m.txKey.data(), m.txKey.size(), 0);
        if (!err)
            err = srtp_alloc(&m.srtcpTx, SRTP_AES_CM_128_HMAC_SHA1_80, m.txKey.data(),
                             m.txKey.size(), 0);
        if (!err)
            err = udp_register_helper(&m.rtpHelper, static_cast<struct udp_sock*>(rtp_sock(m.rtp)),
                                      kSrtpLayer, &CallMedia::srtpSend, &CallMedia::srtpReceive,
                                      this);
        if (!err)
            err = udp_register_helper(&m.rtcpHelper,
                                      static_cast<struct udp_sock*>(rtcp_sock(m.rtp)), kSrtpLayer,
                                      &CallMedia::srtcpSend, &CallMedia::srtcpReceive, this);
        if (!err) {
            char key[64];
            size_t len = sizeof key - 1;
            err = base64_encode(m.txKey.data(), m.txKey.size(), key, &len);
            if (!err) {
                key[len] = 0;
                err = sdp_media_set_lattr(m.audio, true, "crypto", "%s %s inline:%s",
                                          m.cryptoTag.constData(), kCryptoSuite, key);
            }
        }
    }
    if (!err)
        rtcp_set_srate(m.rtp, 8000, 8000); // without it libre reports no jitter
    if (err)
        throw CoreError::message(QStringLiteral("Media set-up failed: %1").arg(errnoText(err)));
}

int CallMedia::encode(struct mbuf** description, bool offer)
{
    return sdp_encode(description, m_state->sdp, offer);
}

int CallMedia::decode(struct mbuf* description, bool offer)
{
    return sdp_decode(m_state->sdp, description, offer);
}

void CallMedia::setHeld(bool held)
{
    sdp_media_set_ldir(m_state->audio, held ? SDP_SENDONLY : SDP_SENDRECV);
}

namespace {

struct CryptoOffer {
    QByteArray tag;
    QByteArray key;
};

bool pickCrypto(const char*, const char* value, void* arg)
{
    auto* out = static_cast<CryptoOffer*>(arg);
    const QList<QByteArray> parts = QByteArray(value).simplified().split(' ');
    if (parts.size() < 3 || parts[1] != kCryptoSuite || !parts[2].startsWith("inline:"))
        return false;
    QByteArray key = parts[2].mid(7);
    const qsizetype bar = key.indexOf('|'); // lifetime and MKI are not used
    out->tag = parts[0];
    out->key = bar < 0 ? key : key.left(bar);
    return true;
}

} // namespace

bool CallMedia::applyRemote()
{
    State& m = *m_state;
    if (m_call.agent().srtpRequired() && !m.srtpRx) {
        CryptoOffer offer;
        if (!sdp_media_rattr_apply(m.audio, "crypto", &pickCrypto, &offer))
            return false;
        std::array<std::uint8_t, 64> key{};
        size_t len = key.size();
        if (base64_decode(offer.key.constData(), static_cast<size_t>(offer.key.size()), key.data(),
                          &len) != 0 ||
            len != kSrtpKeyBytes)
            return false;
        if (srtp_alloc(&m.srtpRx, SRTP_AES_CM_128_HMAC_SHA1_80, key.data(), len, 0) != 0 ||
            srtp_alloc(&m.srtcpRx, SRTP_AES_CM_128_HMAC_SHA1_80, key.data(), len, 0) != 0)
            return false;
        if (offer.tag != m.cryptoTag) {
            // The answer must carry the tag of the offer's line it accepts.
            m.cryptoTag = offer.tag;
            char text[64];
            size_t tlen = sizeof text - 1;
            base64_encode(m.txKey.data(), m.txKey.size(), text, &tlen);
            text[tlen] = 0;
            sdp_media_set_lattr(m.audio, true, "crypto", "%s %s inline:%s", m.cryptoTag.constData(),
                                kCryptoSuite, text);
        }
    }
    m.audioPt = -1;
    m.audioCodec = -1;
    // The first format of the far end's list that we share; G.711 by name, as a far end may
    // number it dynamically (with its rtpmap).
    const struct list* formats = sdp_media_format_lst(m.audio, false);
    for (struct le* le = formats ? formats->head : nullptr; le; le = le->next) {
        const auto* fmt = static_cast<const struct sdp_format*>(le->data);
        if (!fmt->sup)
            continue;
        const int codec = g711Codec(*fmt);
        if (codec >= 0) {
            m.audioPt = fmt->pt;
            m.audioCodec = codec;
            break;
        }
    }
    if (m.audioPt < 0)
        return false;
    const struct sdp_format* tel = sdp_media_rformat(m.audio, "telephone-event");
    m.televPt = tel ? tel->pt : -1;
    m_televPt = m.televPt;
    const struct sa* raddr = sdp_media_raddr(m.audio);
    m.remoteSet = raddr && sa_isset(raddr, SA_ALL);
    if (m.remoteSet)
        m.remote = *raddr;
    const unsigned dir = sdp_media_dir(m.audio);
    m.sending = m.remoteSet && (dir & SDP_SENDONLY);
    if (m.remoteSet && !m.rtcpStarted) {
        struct sa rtcp;
        sdp_media_raddr_rtcp(m.audio, &rtcp);
        rtcp_start(m.rtp, "palvox-kq", &rtcp);
        m.rtcpStarted = true;
    }
    watch(m_call.connected());
    return true;
}

void CallMedia::watch(bool connected)
{
    State& m = *m_state;
    // Only a stream both sides left sending towards us is watched; a hold by either side
    // (sendonly, recvonly, inactive, port 0, no address) may be silent for as long as it lasts.
    const bool receiving = connected && !m.stopped && m.audio && m.remoteSet &&
                           (sdp_media_ldir(m.audio) & SDP_RECVONLY) &&
                           sdp_media_rdir(m.audio) == SDP_SENDRECV;
    if (receiving == m.watching)
        return;
    m.watching = receiving;
    if (!receiving) {
        tmr_cancel(&m.watchTimer);
        return;
    }
    // The clock starts afresh: silence while held does not count.
    m.watchedFrom = tmr_jiffies();
    tmr_start(&m.watchTimer, static_cast<uint64_t>(m_call.agent().timing().mediaTimeout.count()),
              &CallMedia::onWatchTimer, this);
}

void CallMedia::onWatchTimer(void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    State& m = *self->m_state;
    if (m.stopped || !m.watching)
        return;
    // Packets only stamp the time; this timer wakes about once per timeout and re-arms for
    // the moment the latest packet would go stale.
    const std::uint64_t last =
        std::max(m.watchedFrom, self->m_lastMediaMs.load(std::memory_order_relaxed));
    const std::uint64_t deadline =
        last + static_cast<std::uint64_t>(self->m_call.agent().timing().mediaTimeout.count());
    const std::uint64_t now = tmr_jiffies();
    if (now < deadline) {
        tmr_start(&m.watchTimer, deadline - now, &CallMedia::onWatchTimer, self);
        return;
    }
    self->m_call.mediaSilent(now - last);
}

void CallMedia::startSending()
{
    State& m = *m_state;
    if (tmr_isrunning(&m.sendTimer))
        return;
    // What the microphone said before the call was connected is not sent as a late burst.
    m_mic.clear();
    m.nextTick = tmr_jiffies() + kPtime;
    tmr_start(&m.sendTimer, kPtime, &CallMedia::onSendTimer, this);
}

void CallMedia::onSendTimer(void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    State& m = *self->m_state;
    if (m.stopped)
        return;
    // Fixed 20 ms steps from the first tick, so timer lateness does not add up.
    const std::uint64_t now = tmr_jiffies();
    m.nextTick += kPtime;
    if (m.nextTick + 5 * kPtime < now)
        m.nextTick = now + kPtime;
    tmr_start(&m.sendTimer, m.nextTick > now ? m.nextTick - now : 0, &CallMedia::onSendTimer, self);
    self->sendTick();
}

void CallMedia::sendCaptured()
{
    m_micPosted.store(false, std::memory_order_release);
    State& m = *m_state;
    // Before sending starts the clock is not running: the frames wait in the ring meanwhile.
    if (m.stopped || !tmr_isrunning(&m.sendTimer))
        return;
    bool sent = false;
    while (m_mic.size() >= std::size_t(kFrameSamples)) {
        sendTick();
        sent = true;
    }
    if (!sent)
        return;
    // While the microphone delivers, it paces the stream; the clock only stands in for it,
    // with silence, once no frame came for kMicPatience (a stall, a card that stopped).
    m.nextTick = tmr_jiffies() + kMicPatience;
    tmr_start(&m.sendTimer, kMicPatience, &CallMedia::onSendTimer, this);
}

void CallMedia::sendTick()
{
    State& m = *m_state;
    // Once a second the figures readers see are brought up to date.
    if (++m.statsTicks >= 1000 / kPtime) {
        m.statsTicks = 0;
        refreshStatistics();
    }
    std::array<std::int16_t, kFrameSamples> frame{};
    m_mic.read(frame, true); // silence when the microphone is late or absent
    const std::uint32_t ts = m.ts;
    m.ts += kFrameSamples;
    if (!m.sending || m.audioPt < 0)
        return;
    mbuf_rewind(m.out);
    m.out->pos = m.out->end = RTP_HEADER_SIZE;
    std::array<std::uint8_t, kFrameSamples> payload{};
    for (std::size_t i = 0; i < frame.size(); ++i)
        payload[i] = m.audioCodec == kPcmu ? g711_pcm2ulaw(frame[i]) : g711_pcm2alaw(frame[i]);
    mbuf_write_mem(m.out, payload.data(), payload.size());
    m.out->pos = RTP_HEADER_SIZE;
    if (rtp_send(m.rtp, &m.remote, false, false, static_cast<std::uint8_t>(m.audioPt), ts, m.out) ==
        0)
        m_sent.fetch_add(1, std::memory_order_relaxed);
    sendTone();
}

void CallMedia::sendTone()
{
    State& m = *m_state;
    if (m.televPt < 0)
        return;
    // Keys go out one at a time: kToneTicks of tone, the end, then a pause.
    if (m.toneCode >= 0) {
        if (--m.toneLeft <= 0) {
            telev_send(m.telev, m.toneCode, true);
            m.toneCode = -1;
            m.gapLeft = kGapTicks;
        }
    } else if (m.gapLeft > 0) {
        --m.gapLeft;
    } else if (!m.keys.empty()) {
        m.toneCode = m.keys.front();
        m.keys.pop_front();
        m.toneLeft = kToneTicks;
        telev_send(m.telev, m.toneCode, false);
    }
    mbuf_rewind(m.out);
    m.out->pos = m.out->end = RTP_HEADER_SIZE;
    bool marker = false;
    if (telev_poll(m.telev, &marker, m.out) != 0 || m.out->end <= RTP_HEADER_SIZE)
        return;
    if (marker)
        m.toneTs = m.ts - kFrameSamples;
    m.out->pos = RTP_HEADER_SIZE;
    if (rtp_send(m.rtp, &m.remote, false, marker, static_cast<std::uint8_t>(m.televPt), m.toneTs,
                 m.out) == 0)
        m_sent.fetch_add(1, std::memory_order_relaxed);
}

void CallMedia::onRtp(const struct sa*, const struct rtp_header* hdr, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    State& m = *self->m_state;
    if (m.stopped)
        return;
    self->m_lastMediaMs.store(tmr_jiffies(), std::memory_order_relaxed);
    // The agreed number, or G.711's static ones; key tones and comfort noise are not played.
    const int codec = hdr->pt == m.audioPt                   ? m.audioCodec
                      : hdr->pt == kPcmu || hdr->pt == kPcma ? int(hdr->pt)
                                                             : -1;
    if (codec < 0)
        return;
    if (!m.havePeerSsrc || hdr->ssrc != m.peerSsrc) {
        m.peerSsrc = hdr->ssrc;
        m.havePeerSsrc = true;
        m.sequence.reset();
    }
    std::array<std::int16_t, 1024> pcm{};
    const std::size_t n = std::min(mbuf_get_left(mb), pcm.size());
    const std::uint8_t* p = mbuf_buf(mb);
    for (std::size_t i = 0; i < n; ++i)
        pcm[i] = codec == kPcmu ? g711_ulaw2pcm(p[i]) : g711_alaw2pcm(p[i]);
    // Late packets go into their place in the ring while it is still to be played.
    if (m.sequence.playInto(self->m_speaker, hdr->seq, hdr->ts,
                            std::span<const std::int16_t>(pcm.data(), n)))
        self->m_received.fetch_add(1, std::memory_order_relaxed);
}

void CallMedia::onRtcp(const struct sa*, struct rtcp_msg* msg, void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    State& m = *self->m_state;
    self->m_lastMediaMs.store(tmr_jiffies(), std::memory_order_relaxed);
    const struct rtcp_rr* blocks = nullptr;
    if (msg->hdr.pt == RTCP_SR)
        blocks = msg->r.sr.rrv;
    else if (msg->hdr.pt == RTCP_RR)
        blocks = msg->r.rr.rrv;
    if (!blocks || !m.rtp)
        return;
    const std::uint32_t own = rtp_sess_ssrc(m.rtp);
    for (unsigned i = 0; i < msg->hdr.count; ++i) {
        if (blocks[i].ssrc != own)
            continue;
        m.farEndSeen = true;
        m.farEndLoss = blocks[i].fraction / 256.0;
        m.farEndJitterMs = blocks[i].jitter / 8.0; // in 8 kHz timestamp units
    }
    self->refreshStatistics();
}

// ---- SRTP ----

bool CallMedia::srtpSend(int* err, struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    if (self->m_state->srtpTx)
        *err = srtp_encrypt(self->m_state->srtpTx, mb);
    return false;
}

bool CallMedia::srtpReceive(struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    if (!self->m_state->srtpRx)
        return true; // nothing arrives in the clear on an encrypted call
    return srtp_decrypt(self->m_state->srtpRx, mb) != 0;
}

bool CallMedia::srtcpSend(int* err, struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    if (self->m_state->srtcpTx)
        *err = srtcp_encrypt(self->m_state->srtcpTx, mb);
    return false;
}

bool CallMedia::srtcpReceive(struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<CallMedia*>(arg);
    if (!self->m_state->srtcpRx)
        return true;
    return srtcp_decrypt(self->m_state->srtcpRx, mb) != 0;
}

} // namespace kq::core
