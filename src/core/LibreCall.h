#pragma once

#include "core/Call.h"
#include "core/CallState.h"
#include "core/ConnectionWatch.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct sip_msg;
struct sipsess;
struct mbuf;
struct sip_request;
struct tmr;

namespace kq::core {

class CallMedia;
class CallTransfer;
class UserAgent;

// One call on the libre thread: its dialog (placing, answering, hold, the way back to us after
// a lost connection, ending), with its media and its transfer as objects of their own. Control
// operations check what they can from published flags and post the rest to the loop without
// waiting (a later failure reaches the delegate); the statistics are a snapshot the loop
// publishes; the frame operations only touch the media's lock-free rings and atomics, so they
// work on audio threads and after the call ended.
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
    // A NOTIFY in this call's dialog about a transfer; answers it.
    void referNotified(const struct sip_msg* msg);
    bool isOver() const { return m_over; }
    UserAgent& agent() const { return *m_agent; }

    // For the call's media and transfer; loop thread.
    CallMedia& media() { return *m_media; }
    struct sipsess* session() const { return m_sess; }
    const QString& loopCallId() const { return m_callId; }
    // Connected, and not over: its far end is expected to send.
    bool connected() const { return m_established && !m_over; }
    // Nothing came from a far end that should be sending for this long: the call is lost.
    void mediaSilent(std::uint64_t ms);
    void emitState(const CallState& state);
    void finish(const QString& reason, int status = 0);
    // The far end hung up during a transfer whose result came in (or never did) since.
    void endAfterTransfer(const QString& reason);

    static constexpr char kRemoteHangUp[] = "Remote hang-up";
    static constexpr char kCallerCancelled[] = "Cancelled by caller";
    static constexpr char kTransferred[] = "Transferred";
    static constexpr char kHungUp[] = "Hung up";
    static constexpr char kConnectionLost[] = "Connection lost";

private:
    struct Timers;
    void checkLive(bool connected) const; // main thread; throws CoreError
    void runOnLoop(std::function<void()> fn);
    void operationFailed(const QString& message);
    void watchConnection(const struct sip_msg* msg);
    void startRefresh();
    void refreshTarget();
    void stopActivity(); // the call is over: no more media, timers or requests of its own
    void scheduleRelease();
    void endWithBye(const QString& reason);
    void holdSettled(bool accepted);
    void setCallId(const QString& id); // loop

    static int onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg);
    static int onAnswer(const struct sip_msg* msg, void* arg);
    static void onProgress(const struct sip_msg* msg, void* arg);
    static void onEstablished(const struct sip_msg* msg, void* arg);
    static void onClose(int err, const struct sip_msg* msg, void* arg);
    static void onHoldTimer(void* arg);
    static void onReleaseTimer(void* arg);
    static void onConnectionLost(int err, void* arg);
    static void onRefreshTimer(void* arg);
    static void onProbeResponse(int err, const struct sip_msg* msg, void* arg);

    const std::shared_ptr<UserAgent> m_agent;
    const bool m_incoming;
    const std::unique_ptr<CallMedia> m_media;
    const std::unique_ptr<CallTransfer> m_transfer;

    // The Call-ID: m_callId on the loop; its copy for other threads, which for an outgoing call
    // is empty until the loop placed it (before the call's first event).
    QString m_callId;
    mutable std::mutex m_idMutex;
    QString m_publishedId;
    // Set before the call is handed out; read anywhere.
    QString m_remote;
    std::optional<QString> m_displayName;

    // Loop thread only.
    const std::unique_ptr<Timers> m_timers;
    struct sipsess* m_sess = nullptr;
    ConnectionWatch m_connectionWatch;     // the dialog's TCP/TLS connection
    struct sip_request* m_probe = nullptr; // OPTIONS: is the way back open?
    std::uint64_t m_refreshStep = 0;       // next wait between target refreshes; 0: none under way
    bool m_ringingSent = false;
    bool m_offerless = false; // the INVITE came without SDP: we offer in the 200
    bool m_localHold = false;
    bool m_holdTarget = false;

    // Written on the loop, read by the main thread's checks.
    std::atomic<bool> m_over{false};
    std::atomic<bool> m_established{false};
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_holdPending{false};
};

} // namespace kq::core
