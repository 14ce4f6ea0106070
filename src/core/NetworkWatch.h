#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct tmr;

namespace kq::core {

class LookupFilesWatch;
class NetlinkWatch;
class SleepWatch;

// Tells the SIP core that the network under it changed: an address or a default route appeared
// or went, an interface lost or found its carrier (NetlinkWatch), the machine woke from sleep
// (SleepWatch), or the files that say how names are looked up were written (LookupFilesWatch).
// Everything is driven by libre's loop (fd_listen), so it costs nothing while the network is
// quiet; changes close together make one report. Create, use and destroy it on the loop thread.
class NetworkWatch {
public:
    // What changed; a report carries every kind seen since the last one.
    enum Change : unsigned {
        Addresses = 1u << 0,
        Routes = 1u << 1,
        Resumed = 1u << 2,
        NameLookup = 1u << 3,
        LinkDown = 1u << 4, // an interface lost its carrier (or went)
        LinkUp = 1u << 5,   // an interface has a carrier again (or came)
    };

    struct Options {
        // Changes arriving within this time after the first one make a single report (an
        // interface coming up brings its address and its route a few milliseconds apart).
        // Zero reports after each batch read.
        std::chrono::milliseconds settle{300};
        // D-Bus address standing in for the system bus; unset: the system bus
        // (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
        std::optional<QByteArray> systemBus;
        bool watchSleep = true;
        // Receive buffer of the netlink socket in bytes; 0: the kernel's default. Tests make it
        // small to see an overflow handled.
        int receiveBuffer = 0;
        // Files whose writing changes how names are looked up.
        std::vector<QByteArray> lookupFiles{"/etc/resolv.conf", "/etc/hosts"};
    };

    using Handler = std::function<void(unsigned changes)>;

    NetworkWatch(Options options, Handler handler);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // Subscribes and reads the current addresses, routes and links. A part that cannot start
    // (no netlink, no system bus) is logged and left out; the rest still works.
    void start();

    bool watchingNetwork() const;
    bool watchingSleep() const;
    bool watchingLookup() const;
    // Whether one of its timers is armed; none should be while nothing happens.
    bool timerArmed() const;
    // Whether the interface of this index has a carrier; absent when it is not known.
    std::optional<bool> carrier(unsigned index) const;
    // Takes rtnetlink messages as if the kernel had just sent them (the test's way in).
    void takeNetlink(const void* data, std::size_t size);

    static QByteArray describe(unsigned changes);

private:
    void noted(unsigned changes);
    void note(unsigned changes);
    void flush();
    static void onSettled(void* arg);

    const Options m_options;
    const Handler m_handler;
    std::unique_ptr<NetlinkWatch> m_netlink;
    std::unique_ptr<SleepWatch> m_sleep;
    std::unique_ptr<LookupFilesWatch> m_lookup;
    unsigned m_pending = 0;
    std::unique_ptr<struct tmr> m_settleTimer;
};

} // namespace kq::core
