#pragma once

#include "core/LibreSettings.h"
#include "core/ReLoop.h"
#include "core/RequestPace.h"
#include "core/SipRoute.h"
#include "core/SipServer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct sip;
struct sip_msg;
struct sipsess_sock;
struct tls;
struct dnsc;
struct sa;
struct tmr;

namespace kq::core {

class NetworkWatch;
class SipStreamGuards;

// The SIP stack of one client: the thread that runs libre's loop, and on it the SIP instance
// with its DNS client and TLS context, the transport to the server, the guards on its
// connections and the watch on the network under it; and the stack's orderly end. Its owner
// (the account's UserAgent) is told when every connection went and the registration must start
// over, and when a lookup it waited for is done. Made on the main thread, which starts its loop;
// all else runs on the loop.
class SipStack : public std::enable_shared_from_this<SipStack> {
public:
    // What the stack tells its owner, on the loop.
    class Owner {
    public:
        // Every connection was dropped: the calls find a new way back.
        virtual void connectionsDropped() = 0;
        // The connections are gone for good (the network changed, one went deaf): the
        // registration starts over on a new one.
        virtual void registerAnew() = 0;
        // The server's name was looked up: the REGISTER that waited for it goes on.
        virtual void serverFound() = 0;
        // How names are looked up changed: a lookup that failed may work now.
        virtual void lookupSettingsChanged() = 0;
        // Whether the registration stands (a late network change then may need nothing).
        virtual bool registered() const = 0;
        // The link the SIP flow went over lost its carrier: every connection was dropped, the
        // phone is offline until it comes back (or another way to the server is found).
        virtual void linkLost(const QString& why) = 0;

    protected:
        ~Owner() = default;
    };

    SipStack(SipServer server, std::optional<std::pair<QString, QString>> tlsTrust,
             LibreSettings settings);
    ~SipStack();
    SipStack(const SipStack&) = delete;
    SipStack& operator=(const SipStack&) = delete;

    ReLoop& loop() { return m_loop; }
    const LibreSettings::Timing& timing() const { return m_settings.timing; }
    const SipServer& server() const { return m_server; }

    // Loop thread from here on.
    // Makes the SIP instance; throws CoreError. The owner must outlive close().
    void open(Owner& owner);
    struct sip* sip() const { return m_sip; }
    // Starts watching the network (before the first REGISTER, so that nothing after its
    // failure goes unseen).
    void watchNetwork();
    // Before each REGISTER: the transport to the server, once its name was looked up;
    // errno-style, EINPROGRESS while the lookup runs (Owner::serverFound follows),
    // EDESTADDRREQ when the name was not found.
    int prepareTransports();
    // Drops every connection; the next REGISTER opens one (and looks the server up again).
    void dropConnections();
    // Every message heard on a connection (the first one sets it up).
    void heard(const struct sip_msg* msg);
    // Why an attempt with this transport error failed, for the user.
    QString transportText(int err);
    // The address media sockets bind to and SDP names.
    const struct sa* mediaAddress() const { return m_route.localAddress(); }
    const std::vector<QByteArray>& routeList() const { return m_route.routes(); }
    const char* const* routes() const { return m_route.routePointers(); }
    std::uint32_t routeCount() const { return m_route.routeCount(); }
    bool settling() const;
    // How many milliseconds a request the client sends of its own accord must wait (0: it
    // goes now, and is counted). See RequestPace.
    std::uint64_t pace();
    // libre leaves Nagle on: a small message right behind another one would wait for the
    // peer's delayed ACK (~40 ms). For the connection `msg` came over.
    static void noDelay(const struct sip_msg* msg);

    // The network changed under us, or we woke up: every connection is dropped and the
    // registration starts over. Any thread; bursts are folded together.
    void networkChanged();

    // The stack's end, once the owner ended its calls and registration: transactions still
    // under way get a moment (shutdownLimit), then `release` runs (the owner frees what it
    // holds and calls release(sessions)), and after one more moment at most the loop ends.
    void close(std::function<void()> release);
    // Frees every libre object of the stack, cutting what is pending, the sessions of the
    // given socket too. Also when close() was never called.
    void release(struct sipsess_sock* sessions);
    // Once the loop ended, whatever ended it: frees what is left.
    void atLoopEnd();

private:
    friend struct TlsVerifyAccess;
    bool configureTls();
    int addTransports();
    void renew();
    void onWatched(unsigned changes);
    // The index of the interface that holds the address the SIP flow leaves from.
    std::optional<unsigned> flowInterface() const;
    void onNetworkChanged();
    static void onSettleTimer(void* arg);
    static void onSipExit(void* arg);
    static void onCloseTimer(void* arg);

    const SipServer m_server;
    const std::optional<std::pair<QString, QString>> m_tlsTrust;
    const LibreSettings m_settings;
    ReLoop m_loop;
    Owner* m_owner = nullptr;
    SipRoute m_route;
    RequestPace m_pace;

    // Loop thread only.
    struct sip* m_sip = nullptr;
    struct tls* m_tls = nullptr;
    struct dnsc* m_dnsc = nullptr;
    bool m_sipOwned = false; // m_sip holds a reference of ours (not while closing)
    bool m_transportsUp = false;
    std::unique_ptr<SipStreamGuards> m_streamGuards;
    std::unique_ptr<NetworkWatch> m_networkWatch;
    std::unique_ptr<struct tmr> m_settleTimer; // runs only after a network change
    bool m_changeWhileSettling = false;
    std::function<void()> m_release; // while closing
    std::unique_ptr<struct tmr> m_closeTimer;
    bool m_lastWait = false; // closing: the stack was given a last moment

    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_networkChangeQueued{false};
    std::mutex m_tlsMutex;
    QString m_tlsFailure; // why the last certificate check failed
};

} // namespace kq::core
