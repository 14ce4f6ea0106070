#include "core/LibreCallMedia.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/UserAgent.h"

#include <netinet/in.h>

#include <QList>

#include <algorithm>
#include <array>

namespace kq::core {

using namespace media;

void LibreCall::sendDtmf(QChar digit)
{
    const char key = digit.toUpper().toLatin1();
    if (!QByteArrayView("0123456789*#ABCD").contains(key) || key == 0)
        throw CoreError::message(QStringLiteral("\"%1\" is not a key of the keypad").arg(digit));
    checkLive(true);
    if (m_televPt.load() < 0)
        throw CoreError::message(QStringLiteral("The other side does not accept key tones"));
    runOnLoop([this, key] { m_media->keys.push_back(telev_digit2code(key)); });
}

void LibreCall::refreshStatistics() const
{
    Media& m = *m_media;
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

int LibreCall::unusableAudioLines(const struct mbuf* offer)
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

void LibreCall::setUpMedia(int unusableFirst)
{
    Media& m = *m_media;
    const bool srtp = m_agent->srtpRequired();
    int err = rtp_listen(&m.rtp, IPPROTO_UDP, m_agent->stack().mediaAddress(), 16384, 32766, true,
                         &LibreCall::onRtp, &LibreCall::onRtcp, this);
    if (!err)
        err = sdp_session_alloc(&m.sdp, m_agent->stack().mediaAddress());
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
                                      kSrtpLayer, &LibreCall::srtpSend, &LibreCall::srtpReceive,
                                      this);
        if (!err)
            err = udp_register_helper(&m.rtcpHelper,
                                      static_cast<struct udp_sock*>(rtcp_sock(m.rtp)), kSrtpLayer,
                                      &LibreCall::srtcpSend, &LibreCall::srtcpReceive, this);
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
        throw CoreError::message(QStringLiteral("Media set-up failed: %1").arg(errorText(err)));
}

int LibreCall::encodeDescription(struct mbuf** desc, bool offer)
{
    return sdp_encode(desc, m_media->sdp, offer);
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

bool LibreCall::applyRemote()
{
    Media& m = *m_media;
    if (m_agent->srtpRequired() && !m.srtpRx) {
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
    updateMediaWatch();
    return true;
}

void LibreCall::updateMediaWatch()
{
    Media& m = *m_media;
    // Only a stream both sides left sending towards us is watched; a hold by either side
    // (sendonly, recvonly, inactive, port 0, no address) may be silent for as long as it lasts.
    const bool receiving = m_established && !m_over && m.audio && m.remoteSet &&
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
    tmr_start(&m.watchTimer, static_cast<uint64_t>(m_agent->timing().mediaTimeout.count()),
              &LibreCall::onWatchTimer, this);
}

void LibreCall::onWatchTimer(void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    Media& m = *self->m_media;
    if (self->m_over || !m.watching)
        return;
    // Packets only stamp the time; this timer wakes about once per timeout and re-arms for
    // the moment the latest packet would go stale.
    const std::uint64_t last =
        std::max(m.watchedFrom, self->m_lastMediaMs.load(std::memory_order_relaxed));
    const std::uint64_t deadline =
        last + static_cast<std::uint64_t>(self->m_agent->timing().mediaTimeout.count());
    const std::uint64_t now = tmr_jiffies();
    if (now < deadline) {
        tmr_start(&m.watchTimer, deadline - now, &LibreCall::onWatchTimer, self);
        return;
    }
    coreLog(CoreLogLevel::Warn, QStringLiteral("call %1: no audio from the far end for %2 ms")
                                    .arg(self->m_callId)
                                    .arg(now - last));
    self->endWithBye(QString::fromLatin1(kConnectionLost));
}

void LibreCall::startSending()
{
    Media& m = *m_media;
    if (tmr_isrunning(&m.sendTimer))
        return;
    // What the microphone said before the call was connected is not sent as a late burst.
    m_mic.clear();
    m.nextTick = tmr_jiffies() + kPtime;
    tmr_start(&m.sendTimer, kPtime, &LibreCall::onSendTimer, this);
}

void LibreCall::onSendTimer(void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    Media& m = *self->m_media;
    if (self->m_over)
        return;
    // Fixed 20 ms steps from the first tick, so timer lateness does not add up.
    const std::uint64_t now = tmr_jiffies();
    m.nextTick += kPtime;
    if (m.nextTick + 5 * kPtime < now)
        m.nextTick = now + kPtime;
    tmr_start(&m.sendTimer, m.nextTick > now ? m.nextTick - now : 0, &LibreCall::onSendTimer, self);
    self->sendTick();
}

void LibreCall::sendCaptured()
{
    m_micPosted.store(false, std::memory_order_release);
    Media& m = *m_media;
    // Before sending starts the clock is not running: the frames wait in the ring meanwhile.
    if (m_over || !tmr_isrunning(&m.sendTimer))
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
    tmr_start(&m.sendTimer, kMicPatience, &LibreCall::onSendTimer, this);
}

void LibreCall::sendTick()
{
    Media& m = *m_media;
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

void LibreCall::sendTone()
{
    Media& m = *m_media;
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

void LibreCall::onRtp(const struct sa*, const struct rtp_header* hdr, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    Media& m = *self->m_media;
    if (self->m_over)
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

void LibreCall::onRtcp(const struct sa*, struct rtcp_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    Media& m = *self->m_media;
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

bool LibreCall::srtpSend(int* err, struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    if (self->m_media->srtpTx)
        *err = srtp_encrypt(self->m_media->srtpTx, mb);
    return false;
}

bool LibreCall::srtpReceive(struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    if (!self->m_media->srtpRx)
        return true; // nothing arrives in the clear on an encrypted call
    return srtp_decrypt(self->m_media->srtpRx, mb) != 0;
}

bool LibreCall::srtcpSend(int* err, struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    if (self->m_media->srtcpTx)
        *err = srtcp_encrypt(self->m_media->srtcpTx, mb);
    return false;
}

bool LibreCall::srtcpReceive(struct sa*, struct mbuf* mb, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    if (!self->m_media->srtcpRx)
        return true;
    return srtcp_decrypt(self->m_media->srtcpRx, mb) != 0;
}

} // namespace kq::core
