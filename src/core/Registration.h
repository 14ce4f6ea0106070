#pragma once

#include "core/ConnectionWatch.h"
#include "core/Libre.h"
#include "core/RegistrationState.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kq::core {

// The account's binding at the registrar, kept on the libre thread. It sends REGISTER itself
// (libre's own registration client retries on its own schedule, even after a wrong password,
// and un-registers whenever it is dropped), refreshes it, notices a lost connection and retries
// with back-off. Reports go to `report`; the owner deduplicates them.
class Registration {
public:
    struct Settings {
        QByteArray registrarUri; // request URI
        QByteArray aor;          // To and From
        QByteArray contactUser;  // escaped user part of the Contact
        std::vector<QByteArray> routes;
        std::uint32_t expires = 600;
        // The back-off: its first step, doubled after each failure up to the last. A wait the
        // server asks for (Retry-After) is kept within the same bounds.
        std::chrono::milliseconds retryFirst{1000};
        std::chrono::milliseconds retryMax{60000};
        // Over TCP/TLS only: UDP has libre's retransmissions and transaction timeout.
        std::chrono::milliseconds answerLimit{10000};
        bool connectionOriented = true;
    };
    struct Hooks {
        std::function<void(const RegistrationState&)> report;
        // Text for a transport error (err != 0), e.g. a refused certificate.
        std::function<QString(int err)> transportText;
        // Runs before every REGISTER; an error fails the attempt (e.g. no route yet), and
        // EINPROGRESS holds it until resume().
        std::function<int()> prepare;
        // A REGISTER went unanswered over TCP/TLS: the connection is to be dropped, so that
        // the next try opens a new one instead of writing into a deaf one.
        std::function<void()> dropConnection;
        // Every answer to a REGISTER, before it is looked at: its connection is known now.
        std::function<void(const struct sip_msg*)> heard;
        // How many milliseconds a REGISTER of our own accord must wait for the client's pace
        // (0: it goes now); unset: no pace.
        std::function<std::uint64_t()> pace;
    };

    Registration(struct sip* sip, Settings settings, sip_auth_h* authHandler, void* authArg,
                 Hooks hooks);
    ~Registration(); // drops everything without un-registering
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Registers now, with a fresh back-off; also after a failure that is not retried.
    void start();
    // Asked for by the user: like start(), unless registered, a REGISTER is on its way or the
    // server asked us to wait.
    void reregister();
    // The old connection is gone (the caller flushed the transports): abandon what is in flight
    // and register at once, unless the server refused us for good or asked us to wait.
    void restart();
    // The link the flow went over is down (the caller flushed the transports): the phone cannot
    // be reached, whatever the server still holds; tries go on by the back-off, and restart()
    // registers at once when the link is back.
    void linkLost(const QString& why);
    // Removes the binding (Expires 0) when there is one; the transaction ends by itself.
    void unregister();
    // What `prepare` held up can go on now (it is asked again).
    void resume();

    // The server's address was looked up again and changed: later REGISTERs go this way (in
    // a new dialog). Loop thread, also from within `prepare`.
    void setRoutes(std::vector<QByteArray> routes);

    bool registered() const { return m_registered; }
    bool inFlight() const { return m_request != nullptr; }
    bool waiting() const { return tmr_isrunning(&m_timer) && !m_registered && !m_request; }
    // The wait is the server's (a Retry-After): nothing but its end or start() cuts it short.
    bool heldByServer() const { return m_heldByServer; }
    bool refused() const { return m_refused; }

private:
    enum class Failure { Retry, Final };

    void send(bool fresh);
    void fail(Failure kind, const QString& text, bool atOnce = false);
    void succeed(const struct sip_msg* msg);
    void scheduleRetry(bool atOnce = false);
    std::uint64_t nextBackoff();
    void waitForServer(std::chrono::seconds asked, const QString& text);
    bool bindingLives() const;
    void report(const RegistrationState& state);
    void watchConnection(const struct sip_msg* msg);
    std::uint32_t grantedExpiry(const struct sip_msg* msg) const;
    static int onSend(enum sip_transp tp, const struct sa* src, const struct sa* dst,
                      struct mbuf* mb, void* arg);
    static void onResponse(int err, const struct sip_msg* msg, void* arg);
    static void onUnregisterResponse(int err, const struct sip_msg* msg, void* arg);
    static void onTimer(void* arg);
    static void onExpired(void* arg);
    static void onNoAnswer(void* arg);
    static void onConnectionLost(int err, void* arg);

    struct sip* m_sip;
    void allocDialog();

    Settings m_settings;
    Hooks m_hooks;
    int m_setupError = 0;
    std::vector<const char*> m_routePtrs;
    struct sip_dialog* m_dialog = nullptr;
    struct sip_auth* m_auth = nullptr;
    struct sip_request* m_request = nullptr;
    struct sip_request* m_unregister = nullptr;
    ConnectionWatch m_watch;
    struct tmr m_timer {}; // refresh, next retry, or the limit for the answer in flight
    // The end of the binding the server granted last: a phone whose refresh did not get
    // through by then is not registered any more, whatever it still waits for.
    struct tmr m_expiry {};
    struct sa m_contactAddress {};
    enum sip_transp m_transport = SIP_TRANSP_NONE;
    // The contact of the last granted binding; NONE before the first.
    struct sa m_boundAddress {};
    enum sip_transp m_boundTransport = SIP_TRANSP_NONE;
    std::uint32_t m_expires; // what the next REGISTER asks for (0 while un-registering)
    std::chrono::milliseconds m_step;
    bool m_registered = false;
    bool m_refused = false;
    bool m_heldByServer = false; // the timer runs out a Retry-After
    bool m_refreshing = false;   // the REGISTER under way renews a standing binding
    bool m_lateAnswer = false;   // the binding ended with its refresh under way
    QString m_waitText;          // why, and till when, while it does
    RegistrationState::Kind m_lastReported = RegistrationState::Kind::Unregistered;
    // `prepare` held the REGISTER up; whether it was to be a fresh one.
    std::optional<bool> m_heldByPrepare;
    bool m_challengeAnswered = false;
    int m_rounds = 0; // challenges and Min-Expires answers in this transaction
};

} // namespace kq::core
