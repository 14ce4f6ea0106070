#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct DBusWatch;
struct DBusTimeout;
struct nlmsghdr;
struct tmr;

namespace kq::core {

// Tells the SIP core that the network under it changed: an address or a default route appeared
// or went (rtnetlink), the machine woke from sleep (logind on the system bus), or the files
// that say how names are looked up were written (inotify on resolv.conf and hosts, and on the
// file a symbolic link of them points to). Everything is
// driven by libre's loop (fd_listen), so it costs nothing while the network is quiet. Create,
// use and destroy it on the loop thread.
class NetworkWatch {
public:
    // What changed; a report carries every kind seen since the last one.
    enum Change : unsigned {
        Addresses = 1u << 0,
        Routes = 1u << 1,
        Resumed = 1u << 2,
        NameLookup = 1u << 3,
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

    // Subscribes and reads the current addresses and routes. A part that cannot start (no
    // netlink, no system bus) is logged and left out; the rest still works.
    void start();

    bool watchingNetwork() const { return m_netlink >= 0; }
    bool watchingSleep() const { return m_bus != nullptr; }
    bool watchingLookup() const { return m_inotify >= 0; }
    // Whether one of its timers is armed; none should be while nothing happens.
    bool timerArmed() const;

    static QByteArray describe(unsigned changes);

private:
    bool openNetlink();
    void closeNetlink();
    bool dump(std::uint16_t type);
    void readNetlink();
    bool receive(bool* overflow);
    // Applies one rtnetlink message; returns the kinds whose set it changed.
    unsigned apply(const struct nlmsghdr* header);
    void resync();

    bool openLookupWatch();
    void closeLookupWatch();
    void readLookupWatch();
    static void onLookupReadable(int flags, void* arg);

    bool openBus();
    void closeBus();
    void pumpBus();
    void watchBus();
    void onBusMessage(DBusMessage* message);
    friend struct NetworkWatchBus;

    void note(unsigned changes);
    void flush();

    static void onNetlinkReadable(int flags, void* arg);
    static void onBusReady(int flags, void* arg);
    static void onBusTimer(void* arg);
    static void onSettled(void* arg);

    const Options m_options;
    const Handler m_handler;

    int m_netlink = -1;
    std::uint32_t m_port = 0;
    std::uint32_t m_seq = 0;
    std::uint32_t m_dumpSeq = 0;
    bool m_dumpDone = false;
    bool m_dumpInterrupted = false;
    bool m_listening = false;
    std::vector<char> m_buffer;
    std::set<std::string> m_addresses;
    std::set<std::string> m_routes;

    int m_inotify = -1;
    // Per watched folder, the names in it that matter.
    std::vector<std::pair<int, std::set<std::string>>> m_lookupWatches;

    // A private connection of libdbus's (which Qt D-Bus has loaded already), driven by this
    // loop: its socket's readiness and its timeouts (only while a call waits for its answer)
    // are handed to libdbus, which asks for them through its watch and timeout functions.
    DBusConnection* m_bus = nullptr;
    int m_busFd = -1;
    std::vector<DBusWatch*> m_busWatches;
    std::vector<DBusTimeout*> m_busTimeouts;
    bool m_busClosed = false;
    std::unique_ptr<struct tmr> m_busTimer;

    unsigned m_pending = 0;
    std::unique_ptr<struct tmr> m_settleTimer;
};

} // namespace kq::core
