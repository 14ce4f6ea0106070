#pragma once

// The media half of LibreCall, shared by its two source files: the RTP, SDP and tone state the
// loop thread keeps for one call. Private to the core.

#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/RtpSequence.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>

namespace kq::core::media {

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

inline QString errorText(int err)
{
    char buf[128];
    return QString::fromUtf8(str_error(err, buf, sizeof buf));
}

} // namespace kq::core::media

namespace kq::core {

struct LibreCall::Media {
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
    struct tmr holdTimer {};
    struct tmr releaseTimer {};
    struct tmr watchTimer {};
    struct tmr refreshTimer {};
    struct tmr transferTimer {};   // the limit for a transfer's result
    std::uint64_t refreshStep = 0; // next wait between target refreshes; 0: none under way
    struct sa remote {};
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
    std::array<std::uint8_t, media::kSrtpKeyBytes> txKey{};
    QByteArray cryptoTag = "1";

    Media()
    {
        tmr_init(&sendTimer);
        tmr_init(&holdTimer);
        tmr_init(&releaseTimer);
        tmr_init(&watchTimer);
        tmr_init(&refreshTimer);
        tmr_init(&transferTimer);
    }
};

} // namespace kq::core
