#pragma once

#include "core/ClientDelegate.h"
#include "core/ReLoop.h"
#include "core/RegistrationState.h"
#include "core/SipAccount.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sip;
struct sip_msg;
struct sipsess_sock;
struct sipevent_sock;
struct tls;
struct dnsc;
struct sa;
struct sip_lsnr;
struct tmr;

namespace kq::core {

class LibreCall;
class NetworkWatch;
class Registration;
class SipStreamGuards;

// Everything of one account that lives on the libre thread: transports, registration, the
// listening sockets for calls and subscriptions, and the calls in progress. The public
// operations are called on the main thread and cross to the loop; the rest runs on the loop.
// Its parts live in files of their own: UserAgent.cpp (life, calls, delivery, shutdown),
// UserAgentTransport.cpp, UserAgentRegistration.cpp, UserAgentNetwork.cpp and
// UserAgentRequests.cpp.
class UserAgent : public std::enable_shared_from_this<UserAgent> {
public:
    enum class Transport { Udp, Tcp, Tls };

    // How long the core waits for things it owns; tests shorten them.
    struct Timing {
        std::chrono::milliseconds reinviteGuard{8000};
        std::chrono::milliseconds shutdownLimit{1500};
        std::chrono::milliseconds operationLimit{5000};
        // Silence from a far end that should be sending before the call counts as lost.
        std::chrono::milliseconds mediaTimeout{30000};
        // Registration retries: the first wait, doubled after each failure up to the last.
        std::chrono::milliseconds retryFirst{1000};
        std::chrono::milliseconds retryMax{60000};
        // A REGISTER over TCP/TLS without a final answer in this time counts as failed.
        std::chrono::milliseconds registerAnswer{10000};
        // Network changes closer together than this are handled as one more, at its end.
        std::chrono::milliseconds networkSettle{500};
        // A transfer the far end accepted but whose result it never reports fails after this.
        std::chrono::milliseconds transferLimit{32000};
        // A transfer's result that comes after the far end's BYE still counts this long.
        std::chrono::milliseconds transferGrace{2000};
        // TCP/TLS keep-alive pings (RFC 5626): every 80-100 % of keepAlive, well under the
        // idle limits of NATs and proxies (the shortest seen: ~2 minutes). A connection whose
        // server answered pings before and now hears nothing back within keepAliveAnswer, or
        // holds part of a message for incompleteLimit, is given up and registered anew at once.
        std::chrono::milliseconds keepAlive{30000};
        std::chrono::milliseconds keepAliveAnswer{10000};
        std::chrono::milliseconds incompleteLimit{10000};
    };

    // Throws CoreError (invalidSettings) for an account it cannot use.
    static std::shared_ptr<UserAgent> create(const SipAccount& account,
                                             std::shared_ptr<ClientDelegate> delegate);
    ~UserAgent();

    void start();
    // Returns at once; the loop ends the calls, unregisters and ends behind it.
    void stop();
    void reregister();
    // The machine's addresses or routes changed, or it woke up: drop every SIP connection and
    // register again at once on a new one. Any thread; bursts are folded together.
    void networkChanged();
    std::shared_ptr<LibreCall> call(const QString& to);

    // What the loop holds, for leak checks in tests.
    struct Diagnostics {
        int timers = 0;            // libre timers on the loop thread
        int connections = 0;       // SIP TCP/TLS connections
        bool retryWaiting = false; // a registration retry is due
        bool settling = false;     // within the settle time after a network change
    };
    std::optional<Diagnostics> diagnostics();

    static void setTiming(const Timing& timing); // for tests; affects agents created later
    // Looks a server name up: an address literal, or empty with `error` set. Tests put in
    // their own; empty: the system's resolver.
    using Resolver = std::function<QString(const QString& host, QString* error)>;
    static void setResolver(Resolver resolver);
    // The files whose writing makes a registration that failed try again at once (name lookup
    // settings); tests put in their own. Empty: the system's (resolv.conf, hosts).
    static void setLookupFiles(std::vector<QByteArray> files);

    // Loop side, used by LibreCall.
    ReLoop& loop() { return m_loop; }
    const Timing& timing() const { return m_timing; }
    struct sip* sip() const { return m_sip; }
    struct sipsess_sock* sessionSocket() const { return m_sessionSocket; }
    struct sipevent_sock* eventSocket() const { return m_eventSocket; }
    const QByteArray& localUri() const { return m_localUri; }
    const QByteArray& user() const { return m_user; }
    const QString& domain() const { return m_domain; }
    const char* const* routes() const { return m_routePtrs.data(); }
    std::uint32_t routeCount() const { return static_cast<std::uint32_t>(m_routePtrs.size()); }
    // The address media sockets bind to and SDP names.
    const struct sa* mediaAddress() const;
    bool srtpRequired() const { return m_account.srtpRequired; }
    bool delivering() const { return !m_stopping.load(); }
    // Calls the delegate unless stopped; loop thread.
    template <typename F> void deliver(F&& f)
    {
        std::lock_guard lock(m_deliveryMutex);
        if (!m_stopping && m_delegate)
            f(*m_delegate);
    }
    void emitCallState(const QString& callId, const CallState& state);
    void emitOperationFailed(const QString& callId, const QString& message);
    void removeCall(const LibreCall* call);
    static int authenticate(char** user, char** password, const char* realm, void* arg);
    static void noDelay(const struct sip_msg* msg);

    // Parsed `server`: host, port, transport.
    struct Server {
        QString host;
        quint16 port = 0;
        Transport transport = Transport::Tcp;
    };
    static Server parseServer(const SipAccount& account); // throws CoreError

private:
    UserAgent(const SipAccount& account, Server server, std::shared_ptr<ClientDelegate> delegate);
    // Life and shutdown (UserAgent.cpp); all on the loop.
    void setUp();
    void shutDown();
    void releaseAll();
    void atLoopEnd(); // once the loop ended
    static void onSipExit(void* arg);
    static void onShutdownTimer(void* arg);

    // The way to the server (UserAgentTransport.cpp); loop.
    // Before each REGISTER: the transports, once the server's name was looked up; errno-style,
    // EINPROGRESS while the lookup runs, EDESTADDRREQ when the name was not found.
    int prepareTransports();
    struct Lookup {
        QString address; // empty: not found
        QString error;
    };
    void startLookup();
    int useLookup(const Lookup& found);
    int addTransports();
    bool configureTls();
    QString transportText(int err);

    // Registration (UserAgentRegistration.cpp); loop.
    void setUpRegistration();
    void setRegistration(const RegistrationState& state);
    void onLookupChanged();

    // Network changes (UserAgentNetwork.cpp); loop.
    void startNetworkWatch();
    static std::vector<QByteArray> lookupFiles();
    void onNetworkChanged();
    void renewConnections();
    void renewTransports(); // drops every connection; the next REGISTER opens one
    static void onSettleTimer(void* arg);

    // Requests outside the dialogs, incoming calls (UserAgentRequests.cpp); loop.
    // The first message heard on a connection (each message, in fact) sets the connection up.
    void heard(const struct sip_msg* msg);
    static void onIncoming(const struct sip_msg* msg, void* arg);
    static bool onRequest(const struct sip_msg* msg, void* arg);
    bool referNotify(const struct sip_msg* msg);
    static bool onSubscribe(const struct sip_msg* msg, void* arg);

    const SipAccount m_account;
    const Server m_server;
    std::shared_ptr<ClientDelegate> m_delegate; // dropped at stop: calls the app keeps hold us
    std::mutex m_deliveryMutex;                 // m_delegate and m_stopping, for delivery
    const Timing m_timing;
    ReLoop m_loop;
    std::atomic<bool> m_stopping{false};
    bool m_started = false; // main thread

    // Loop thread only.
    struct sip* m_sip = nullptr;
    struct tls* m_tls = nullptr;
    struct dnsc* m_dnsc = nullptr;
    std::unique_ptr<Registration> m_binding;
    std::unique_ptr<SipStreamGuards> m_streamGuards;
    std::unique_ptr<NetworkWatch> m_networkWatch; // while started
    struct sipsess_sock* m_sessionSocket = nullptr;
    struct sipevent_sock* m_eventSocket = nullptr;
    struct sip_lsnr* m_listener = nullptr;
    void* m_shutdownTimer = nullptr; // struct tmr, kept opaque here
    bool m_sipOwned = false;         // m_sip holds a reference of ours (not while closing)
    bool m_lastWait = false;         // shutting down: the stack was given a last moment
    QByteArray m_user;
    QByteArray m_localUri;
    QByteArray m_registrarUri;
    QString m_domain;
    std::vector<QByteArray> m_routes;
    std::vector<const char*> m_routePtrs;
    std::unique_ptr<struct sa> m_mediaAddress;
    std::unique_ptr<struct sa> m_serverAddress;
    bool m_transportsUp = false;
    std::unique_ptr<struct tmr> m_settleTimer; // runs only after a network change
    bool m_changeWhileSettling = false;
    std::atomic<bool> m_networkChangeQueued{false};
    std::optional<RegistrationState> m_registration;
    std::mutex m_tlsMutex;
    QString m_tlsFailure;                 // why the last certificate check failed
    QString m_resolveFailure;             // loop thread: why the last lookup of the server failed
    bool m_lookingUp = false;             // loop thread: a lookup runs on its own thread
    std::optional<Lookup> m_lookupResult; // loop thread: its answer, for the next attempt

    friend struct TlsVerifyAccess;
    std::vector<std::shared_ptr<LibreCall>> m_calls;
    // Calls as other threads know them, for the limit of two at once.
    std::mutex m_knownMutex;
    std::vector<std::weak_ptr<LibreCall>> m_known;
    int liveCalls(); // any thread
};

} // namespace kq::core
