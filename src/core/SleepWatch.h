#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct DBusWatch;
struct DBusTimeout;
struct tmr;

namespace kq::core {

// Tells when the computer woke from sleep: logind's PrepareForSleep(false) on the system bus.
// A private connection of libdbus's (which Qt D-Bus has loaded already), driven by libre's
// loop: its socket's readiness and its timeouts (only while a call waits for its answer) are
// handed to libdbus, which asks for them through its watch and timeout functions. Create, use
// and destroy it on the loop thread.
class SleepWatch {
public:
    // `systemBus`: the address standing in for the system bus; unset: the system bus
    // (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
    SleepWatch(std::optional<QByteArray> systemBus, std::function<void()> woke);
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    // Connects and subscribes; false (logged) without a system bus.
    bool open();
    bool watching() const { return m_bus != nullptr; }
    bool timerArmed() const;

private:
    void close();
    void pump();
    void watch();
    void onMessage(DBusMessage* message);
    void reportWoken();
    static void onReady(int flags, void* arg);
    static void onTimer(void* arg);
    friend struct SleepWatchBus;

    const std::optional<QByteArray> m_systemBus;
    const std::function<void()> m_woken;
    DBusConnection* m_bus = nullptr;
    int m_fd = -1;
    std::vector<DBusWatch*> m_watches;
    std::vector<DBusTimeout*> m_timeouts;
    bool m_closed = false;
    bool m_woke = false; // seen in what was just read
    std::unique_ptr<struct tmr> m_timer;
};

} // namespace kq::core
