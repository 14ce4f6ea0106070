#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct sip_msg;
struct sip_request;
struct sip_auth;
struct tmr;

namespace kq::core {

class LibreCall;

// A call's transfer: the REFER (a plain request of the dialog), its answer, the NOTIFYs that
// tell how it went, and the limits on waiting for them; also the result that may come just
// after the far end's BYE. Loop thread, but for pending(). Its call owns it and outlives it.
class CallTransfer {
public:
    explicit CallTransfer(LibreCall& call);
    ~CallTransfer();
    CallTransfer(const CallTransfer&) = delete;
    CallTransfer& operator=(const CallTransfer&) = delete;

    // A transfer is under way; any thread.
    bool pending() const { return m_pending.load(); }
    // The user part of the Contact a REFER carries.
    const QByteArray& contactUser() const;

    // Loop thread from here on.
    // Sends the REFER to `target` and reports the call transferring, or the transfer failed.
    void start(const QByteArray& target);
    // The far end hung up (`reason`) while a transfer was under way: its result may still come
    // just behind the BYE and decides how the call ended. False when none is under way.
    bool awaitResult(const QString& reason);
    // A NOTIFY in the call's dialog about a transfer; answers it.
    void notified(const struct sip_msg* msg);
    // The call is over: nothing of the transfer is sent again (over UDP, libre would resend an
    // unanswered REFER for 32 s, also after the BYE).
    void stop();
    // Frees every libre object.
    void release();

private:
    int sendRefer();
    void fail(const QString& reason);
    void endCall(const QString& reason);
    void startLimit();
    static void onReferResponse(int err, const struct sip_msg* msg, void* arg);
    static void onTimer(void* arg);

    LibreCall& m_call;
    std::atomic<bool> m_pending{false};
    struct sip_request* m_request = nullptr; // a REFER awaiting its answer
    struct sip_auth* m_auth = nullptr;
    QByteArray m_target;
    std::uint32_t m_cseq = 0;
    // A REFER went out: libre may still be resending it over UDP when the dialog ends, also
    // after the transfer stopped waiting for it.
    bool m_sent = false;
    // The far end hung up while a transfer was under way: its result may still come in a
    // NOTIFY just behind the BYE, and decides how the call ended (m_endReason otherwise).
    bool m_awaitingResult = false;
    QString m_endReason;
    std::unique_ptr<struct tmr> m_timer; // the limit for the result
};

} // namespace kq::core
