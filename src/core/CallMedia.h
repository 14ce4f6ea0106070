#pragma once

#include "core/CallStatistics.h"
#include "core/JitterRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct mbuf;
struct sa;
struct rtp_header;
struct rtcp_msg;

namespace kq::core {

class LibreCall;

// The media of one call: its RTP socket and session description, SRTP, key tones, the rings
// between the network and the sound card, the watch on a far end that goes silent, and the
// statistics. The libre part lives on the loop thread; the frame operations and the figures
// work from any thread and after the call ended. Its call owns it and outlives it.
class CallMedia {
public:
    explicit CallMedia(LibreCall& call);
    ~CallMedia();
    CallMedia(const CallMedia&) = delete;
    CallMedia& operator=(const CallMedia&) = delete;

    // Any thread.
    void pushMicFrame(std::span<const std::int16_t> frame);
    std::size_t pullSpeakerFrame(std::span<std::int16_t> out);
    CallStatistics statistics() const;
    std::vector<std::uint64_t> counters() const;
    // The far end takes key tones (RFC 4733).
    bool takesKeyTones() const { return m_televPt.load() >= 0; }

    // Loop thread from here on.
    // The socket and our description, with as many declined audio lines first (to pair an
    // offer's disabled ones); throws CoreError.
    void setUp(int unusableFirst = 0);
    // Audio lines an offer disabled (port 0) before the first usable one.
    static int unusableAudioLines(const struct mbuf* offer);
    // The far end's description: an offer or an answer.
    int decode(struct mbuf* description, bool offer);
    // After a remote description arrived: false when it is unusable.
    bool applyRemote();
    int encode(struct mbuf** description, bool offer);
    // Our direction: send-only while we hold.
    void setHeld(bool held);
    void startSending();
    // Whether the far end is expected to send now (the call connected, neither side holding):
    // only then its silence is noticed.
    void watch(bool connected);
    void queueKeyTone(char key);
    // Frames the microphone pushed go out now.
    void sendCaptured();
    // The call is over: no more sending, watching or reading; the figures as they ended.
    void stop();
    // Frees every libre object.
    void release();

private:
    struct State;
    void sendTick();
    void sendTone();
    void refreshStatistics() const;
    static void onRtp(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb,
                      void* arg);
    static void onRtcp(const struct sa* src, struct rtcp_msg* msg, void* arg);
    static void onSendTimer(void* arg);
    static void onWatchTimer(void* arg);
    static bool srtpSend(int* err, struct sa* dst, struct mbuf* mb, void* arg);
    static bool srtpReceive(struct sa* src, struct mbuf* mb, void* arg);
    static bool srtcpSend(int* err, struct sa* dst, struct mbuf* mb, void* arg);
    static bool srtcpReceive(struct sa* src, struct mbuf* mb, void* arg);

    LibreCall& m_call;
    const std::unique_ptr<State> m_state; // loop thread only

    // Frame paths.
    JitterRing m_speaker{320, 1600,
                         80}; // 40 ms to start, then a margin of 10 ms or what arrivals need
    JitterRing m_mic{160, 1600};
    std::atomic<bool> m_micPosted{false}; // a sendCaptured() is on its way to the loop
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_lastMediaMs{0}; // loop clock of the last RTP/RTCP from the far end
    std::atomic<int> m_televPt{-1};

    mutable std::mutex m_statsMutex;
    mutable CallStatistics m_stats;
};

} // namespace kq::core
