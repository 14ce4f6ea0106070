#pragma once

#include "core/Call.h"
#include "core/CallState.h"
#include "core/ConnectionWatch.h"
#include "core/JitterRing.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

struct sip;
struct sip_msg;
struct sipsess;
struct sip_auth;
struct rtp_sock;
struct rtp_header;
struct rtcp_msg;
struct sdp_session;
struct sdp_media;
struct telev;
struct srtp;
struct udp_helper;
struct mbuf;
struct sa;
struct tmr;
struct sip_request;

namespace kq::core {

class UserAgent;

// One call on the libre thread. Control operations check what they can from published flags
// and post the rest to the loop without waiting (a later failure reaches the delegate); the
// statistics are a snapshot the loop publishes; the frame operations only touch two lock-free
// rings and atomics, so they work on audio threads and after the call ended.
// Its files: LibreCall.cpp (the dialog: placing, answering, hold, ending), LibreCallMedia.cpp
// (media, key tones, statistics) and LibreCallTransfer.cpp (REFER and its NOTIFYs).
class LibreCall : public Call, public std::enable_shared_from_this<LibreCall> {
public:
    LibreCall(std::shared_ptr<UserAgent> agent, bool incoming);
    ~LibreCall() override;

    void answer() override;
    void hangUp() override;
    void setHold(bool hold) override;
    void transfer(const QString& to) override;
    void sendDtmf(QChar digit) override;
    QString callId() const override;
    QString remote() const override;
    std::optional<QString> remoteDisplayName() const override;
    CallStatistics statistics() const override;
    std::vector<std::uint64_t> counters() const override;
    void pushMicFrame(std::span<const std::int16_t> frame) override;
    std::size_t pullSpeakerFrame(std::span<std::int16_t> out) override;

    // Before an outgoing call is placed; main thread.
    void setOutgoingTarget(const QByteArray& uri);
    // Loop side.
    void connectOutgoing(const QByteArray& uri); // throws CoreError
    void failPlacing(const QString& reason);     // reported as the call's end
    bool acceptIncoming(const struct sip_msg* msg);
    void terminate(); // ends signalling and media without an event; for shutdown
    void release();   // frees every libre object; loop thread
    // Every SIP connection was dropped (network change): find a new way back to us.
    void connectionDropped();
    bool isOver() const { return m_over; }
    UserAgent& agent() const { return *m_agent; }
    // A NOTIFY in this call's dialog about a transfer; answers it.
    void referNotified(const struct sip_msg* msg);

    static constexpr char kRemoteHangUp[] = "Remote hang-up";
    static constexpr char kCallerCancelled[] = "Cancelled by caller";
    static constexpr char kTransferred[] = "Transferred";
    static constexpr char kHungUp[] = "Hung up";
    static constexpr char kConnectionLost[] = "Connection lost";

private:
    struct Media;
    void checkLive(bool connected) const; // main thread; throws CoreError
    void runOnLoop(std::function<void()> fn);
    void operationFailed(const QString& message);
    void startTransferLimit();
    static void onTransferTimer(void* arg);
    void setUpMedia(int unusableFirst = 0);
    static int unusableAudioLines(const struct mbuf* offer);
    bool applyRemote(); // after a remote description arrived; false: unusable
    void startSending();
    void updateMediaWatch(); // after anything that may change who sends
    void watchConnection(const struct sip_msg* msg);
    void startRefresh();
    void refreshTarget();
    void finish(const QString& reason, int status = 0);
    void stopActivity(); // the call is over: no more media, timers or requests of its own
    void endReferResending();
    void awaitTransferResult(const QString& reason);
    void endAfterTransfer(const QString& reason);
    void scheduleRelease();
    void endWithBye(const QString& reason);
    void sendTick();
    void sendCaptured();
    void sendTone();
    void holdSettled(bool accepted);
    void failTransfer(const QString& reason);
    int encodeDescription(struct mbuf** desc, bool offer);
    void refreshStatistics() const;
    static QString statusLine(const struct sip_msg* msg); // "486 Busy Here"

    static int onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg);
    static int onAnswer(const struct sip_msg* msg, void* arg);
    static void onProgress(const struct sip_msg* msg, void* arg);
    static void onEstablished(const struct sip_msg* msg, void* arg);
    static void onClose(int err, const struct sip_msg* msg, void* arg);
    int sendRefer();
    static void onReferResponse(int err, const struct sip_msg* msg, void* arg);
    static void onRtp(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb,
                      void* arg);
    static void onRtcp(const struct sa* src, struct rtcp_msg* msg, void* arg);
    static void onSendTimer(void* arg);
    static void onHoldTimer(void* arg);
    static void onReleaseTimer(void* arg);
    static void onWatchTimer(void* arg);
    static void onConnectionLost(int err, void* arg);
    static void onRefreshTimer(void* arg);
    static void onProbeResponse(int err, const struct sip_msg* msg, void* arg);
    static bool srtpSend(int* err, struct sa* dst, struct mbuf* mb, void* arg);
    static bool srtpReceive(struct sa* src, struct mbuf* mb, void* arg);
    static bool srtcpSend(int* err, struct sa* dst, struct mbuf* mb, void* arg);
    static bool srtcpReceive(struct sa* src, struct mbuf* mb, void* arg);

    const std::shared_ptr<UserAgent> m_agent;
    const bool m_incoming;

    // The Call-ID: m_callId on the loop; its copy for other threads, which for an outgoing call
    // is empty until the loop placed it (before the call's first event).
    QString m_callId;
    mutable std::mutex m_idMutex;
    QString m_publishedId;
    void setCallId(const QString& id); // loop
    // Set before the call is handed out; read anywhere.
    QString m_remote;
    std::optional<QString> m_displayName;

    // Frame paths.
    JitterRing m_speaker{320, 1600,
                         80}; // 40 ms to start, then a margin of 10 ms or what arrivals need
    JitterRing m_mic{160, 1600};
    std::atomic<bool> m_micPosted{false}; // a sendCaptured() is on its way to the loop
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_lastMediaMs{0}; // loop clock of the last RTP/RTCP from the far end

    mutable std::mutex m_statsMutex;
    mutable CallStatistics m_stats;

    // Loop thread only.
    std::unique_ptr<Media> m_media;
    struct sipsess* m_sess = nullptr;
    struct sip_request* m_referRequest = nullptr; // a REFER awaiting its answer
    // A REFER went out: libre may still be resending it over UDP when the dialog ends, also
    // after the transfer stopped waiting for it.
    bool m_referSent = false;
    struct sip_auth* m_referAuth = nullptr;
    QByteArray m_referTarget;
    std::uint32_t m_referCseq = 0;
    ConnectionWatch m_connectionWatch;     // the dialog's TCP/TLS connection
    struct sip_request* m_probe = nullptr; // OPTIONS: is the way back open?
    std::atomic<bool> m_over{false};
    // Written on the loop, read by the main thread's checks.
    std::atomic<bool> m_established{false};
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_holdPending{false};
    std::atomic<bool> m_transferPending{false};
    // The far end hung up while a transfer was under way: its result may still come in a
    // NOTIFY just behind the BYE, and decides how the call ended (m_endReason otherwise).
    bool m_awaitingResult = false;
    QString m_endReason;
    std::atomic<int> m_televPt{-1};
    bool m_ringingSent = false;
    bool m_offerless = false; // the INVITE came without SDP: we offer in the 200
    bool m_localHold = false;
    bool m_holdTarget = false;
};

} // namespace kq::core
