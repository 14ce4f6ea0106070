/*
 * Watches for the computer waking from sleep through logind's PrepareForSleep signal on a private
 * libdbus connection that libre's loop drives. open connects, sends Hello and AddMatch, installs
 * the filter, then gives libdbus the SleepWatchBus callbacks; these record each DBusWatch and
 * DBusTimeout and call watch(), which turns them into one fd_listen on the connection's socket and
 * one libre timer. onReady and onTimer hand readiness and expiry back to libdbus, then pump
 * dispatches queued messages into onMessage, and reportWoken calls the callback if a wake was
 * seen. close runs on failure, disconnect and destruction.
 */
#include "core/SleepWatch.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdlib>

namespace kq::core {

namespace {

constexpr int kBusCallTimeoutMs = 2000;
constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";
constexpr const char* kLogindPath = "/org/freedesktop/login1";

// One call to the bus itself with one string argument or none, waiting at most
// kBusCallTimeoutMs for its answer; false with `error` set when it failed.
bool callBus(DBusConnection* bus, const char* method, const char* argument, DBusError* error)
{
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                     DBUS_INTERFACE_DBUS, method);
    // A failed allocation or argument append is reported as out of memory, and a call already made
    // is unreferenced first.
    if (!call || (argument && !dbus_message_append_args(call, DBUS_TYPE_STRING, &argument,
                                                        DBUS_TYPE_INVALID))) {
        if (call)
            dbus_message_unref(call);
        dbus_set_error_const(error, DBUS_ERROR_NO_MEMORY, "out of memory");
        return false;
    }
    // Blocks the loop thread for up to kBusCallTimeoutMs; the reply's content is not needed, only
    // that one came.
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, call, kBusCallTimeoutMs, error);
    dbus_message_unref(call);
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

} // namespace

// libdbus's callbacks, which reach the watch's private parts.
struct SleepWatchBus {
    static SleepWatch* self(void* data) { return static_cast<SleepWatch*>(data); }
    static dbus_bool_t addWatch(DBusWatch* watch, void* data)
    {
        // libdbus may keep separate watches on the same socket, such as one for reading and one
        // for writing, so watch() recomputes the combined listen after every change.
        self(data)->m_watches.push_back(watch);
        self(data)->watch();
        return TRUE;
    }
    static void removeWatch(DBusWatch* watch, void* data)
    {
        std::erase(self(data)->m_watches, watch);
        self(data)->watch();
    }
    static void toggleWatch(DBusWatch*, void* data) { self(data)->watch(); }
    static dbus_bool_t addTimeout(DBusTimeout* timeout, void* data)
    {
        self(data)->m_timeouts.push_back(timeout);
        self(data)->watch();
        return TRUE;
    }
    static void removeTimeout(DBusTimeout* timeout, void* data)
    {
        std::erase(self(data)->m_timeouts, timeout);
        self(data)->watch();
    }
    static void toggleTimeout(DBusTimeout*, void* data) { self(data)->watch(); }
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data)
    {
        self(data)->onMessage(message);
        // NOT_YET_HANDLED leaves the message to other filters and libdbus's own handling.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

SleepWatch::SleepWatch(std::optional<QByteArray> systemBus, std::function<void()> woke)
    : m_systemBus(std::move(systemBus)), m_woken(std::move(woke)),
      m_timer(std::make_unique<struct tmr>())
{
    // Initialised here so the tmr_cancel in close is valid even when open was never called or
    // failed.
    tmr_init(m_timer.get());
}

SleepWatch::~SleepWatch()
{
    close();
}

bool SleepWatch::timerArmed() const
{
    return tmr_isrunning(m_timer.get());
}

void SleepWatch::reportWoken()
{
    // The flag is cleared before the callback runs, so each wake is reported once.
    if (std::exchange(m_woke, false) && m_woken)
        m_woken();
}

bool SleepWatch::open()
{
    QByteArray address;
    if (m_systemBus)
        address = *m_systemBus;
    else if (const char* set = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); set && *set)
        address = set;
    else
        address = "unix:path=/run/dbus/system_bus_socket";
    DBusError error;
    dbus_error_init(&error);
    // A connection of its own, unlike dbus_bus_get's shared one: the watch's loop alone drives
    // it, and the calls of the hand-shake wait kBusCallTimeoutMs at most, not libdbus's 25 s.
    DBusConnection* bus = dbus_connection_open_private(address.constData(), &error);
    // Only the owner of logind's name may send this; the bus checks the sender for us.
    const QByteArray rule = QByteArrayLiteral("type='signal',sender='org.freedesktop.login1',"
                                              "path='") +
                            kLogindPath + "',interface='" + kLogindInterface +
                            "',member='PrepareForSleep'";
    // Each step runs only if the one before succeeded; a failed add_filter sets no DBusError, so
    // the log line then says out of memory.
    const bool ready = bus && callBus(bus, "Hello", nullptr, &error) &&
                       callBus(bus, "AddMatch", rule.constData(), &error) &&
                       dbus_connection_add_filter(bus, &SleepWatchBus::filter, this, nullptr);
    if (!ready) {
        coreLog(CoreLogLevel::Info,
                QStringLiteral("no system bus (%1): waking from sleep is not watched")
                    .arg(dbus_error_is_set(&error) ? QString::fromUtf8(error.message)
                                                   : QStringLiteral("out of memory")));
        dbus_error_free(&error);
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        return false;
    }
    // A lost bus then ends only this watch through the Disconnected signal, never the process.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    m_bus = bus;
    // Reset because a Disconnected signal or a failed fd_listen on an earlier connection leaves it
    // true, and close does not clear it.
    m_closed = false;
    // libdbus calls addWatch and addTimeout from inside these calls, so m_bus must already be set;
    // watch() does nothing without it.
    if (!dbus_connection_set_watch_functions(bus, &SleepWatchBus::addWatch,
                                             &SleepWatchBus::removeWatch,
                                             &SleepWatchBus::toggleWatch, this, nullptr) ||
        !dbus_connection_set_timeout_functions(bus, &SleepWatchBus::addTimeout,
                                               &SleepWatchBus::removeTimeout,
                                               &SleepWatchBus::toggleTimeout, this, nullptr)) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("the system bus cannot be watched"));
        close();
        return false;
    }
    // The hand-shake may have left messages read but not yet handled (NameAcquired).
    pump();
    // pump closes the connection if the bus already went away, which makes this false.
    return m_bus != nullptr;
}

void SleepWatch::close()
{
    tmr_cancel(m_timer.get());
    if (!m_bus)
        return;
    DBusConnection* bus = m_bus;
    // The calls below may make libdbus call removeWatch and removeTimeout, whose watch() then
    // returns at once.
    m_bus = nullptr; // what libdbus calls back from here on changes nothing
    if (m_fd >= 0)
        fd_close(m_fd);
    m_fd = -1;
    dbus_connection_set_watch_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_remove_filter(bus, &SleepWatchBus::filter, this);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    m_watches.clear();
    m_timeouts.clear();
}

void SleepWatch::watch()
{
    if (!m_bus)
        return;
    // Every watch of a connection is on its one socket.
    int fd = -1;
    int flags = 0;
    // Example: an enabled read watch and a disabled write watch give fd = the socket and flags =
    // FD_READ; with both enabled, FD_READ | FD_WRITE.
    for (DBusWatch* watch : m_watches) {
        if (!dbus_watch_get_enabled(watch))
            continue;
        fd = dbus_watch_get_unix_fd(watch);
        const unsigned wanted = dbus_watch_get_flags(watch);
        flags |= ((wanted & DBUS_WATCH_READABLE) ? FD_READ : 0) |
                 ((wanted & DBUS_WATCH_WRITABLE) ? FD_WRITE : 0);
    }
    // Listening stops when the socket changed or nothing is wanted; with the same socket,
    // fd_listen below registers it again with the new flags.
    if (m_fd >= 0 && (fd != m_fd || !flags)) {
        fd_close(m_fd);
        m_fd = -1;
    }
    if (fd >= 0 && flags) {
        if (fd_listen(fd, flags, &SleepWatch::onReady, this) != 0) {
            coreLog(CoreLogLevel::Warn, QStringLiteral("the system bus cannot be watched"));
            // The closing is left to the next pump, which runs outside libdbus's callback.
            m_closed = true;
            return;
        }
        m_fd = fd;
    }
    // libdbus only asks for a timeout while a call waits for its answer; idle, none runs.
    int interval = -1;
    for (DBusTimeout* timeout : m_timeouts) {
        if (dbus_timeout_get_enabled(timeout))
            interval = interval < 0 ? dbus_timeout_get_interval(timeout)
                                    : std::min(interval, dbus_timeout_get_interval(timeout));
    }
    if (interval < 0)
        tmr_cancel(m_timer.get());
    else if (!tmr_isrunning(m_timer.get()))
        tmr_start(m_timer.get(), static_cast<std::uint64_t>(interval), &SleepWatch::onTimer, this);
}

void SleepWatch::pump()
{
    // Dispatching delivers one message at a time through the filter into onMessage, until the
    // queue is empty or a Disconnected signal set m_closed.
    while (m_bus && !m_closed && dbus_connection_dispatch(m_bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (m_bus && (m_closed || !dbus_connection_get_is_connected(m_bus))) {
        coreLog(CoreLogLevel::Info,
                QStringLiteral("the system bus went away: waking from sleep is not watched"));
        close();
    }
}

void SleepWatch::onMessage(DBusMessage* message)
{
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        // Only marked: this runs inside dispatch, and pump closes once dispatching stops.
        m_closed = true;
        return;
    }
    // The bus passes on logind's broadcast only; a signal sent to us by name could come from
    // anyone.
    if (!dbus_message_is_signal(message, kLogindInterface, "PrepareForSleep") ||
        !dbus_message_has_path(message, kLogindPath) || dbus_message_get_destination(message))
        return;
    dbus_bool_t sleeping = FALSE;
    // A signal whose argument is not a boolean is ignored.
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID))
        return;
    coreLog(CoreLogLevel::Info, sleeping ? QStringLiteral("the computer is going to sleep")
                                         : QStringLiteral("the computer woke up"));
    // Going to sleep needs nothing: the connections die anyway, waking up is what matters.
    if (!sleeping)
        m_woke = true;
}

void SleepWatch::onReady(int flags, void* arg)
{
    auto* self = static_cast<SleepWatch*>(arg);
    unsigned ready = 0;
    if (flags & FD_READ)
        ready |= DBUS_WATCH_READABLE;
    if (flags & FD_WRITE)
        ready |= DBUS_WATCH_WRITABLE;
    // FD_EXCEPT becomes both error and hangup, so libdbus sees a broken socket whichever it
    // checks.
    if (flags & FD_EXCEPT)
        ready |= DBUS_WATCH_ERROR | DBUS_WATCH_HANGUP;
    // Handling one may add or remove others.
    const std::vector<DBusWatch*> watches = self->m_watches;
    for (DBusWatch* watch : watches) {
        // Skips watches removed while an earlier one was handled, and every watch once close
        // cleared m_bus.
        if (!self->m_bus || std::find(self->m_watches.begin(), self->m_watches.end(), watch) ==
                                self->m_watches.end())
            continue;
        // Error and hangup reach a watch whatever it asked for: ready = READABLE | HANGUP on a
        // write-only watch hands it just HANGUP.
        const unsigned wanted = dbus_watch_get_flags(watch) | DBUS_WATCH_ERROR | DBUS_WATCH_HANGUP;
        if (dbus_watch_get_enabled(watch) && (ready & wanted))
            dbus_watch_handle(watch, ready & wanted);
    }
    self->pump();
    self->reportWoken();
}

void SleepWatch::onTimer(void* arg)
{
    auto* self = static_cast<SleepWatch*>(arg);
    const std::vector<DBusTimeout*> timeouts = self->m_timeouts;
    for (DBusTimeout* timeout : timeouts) {
        // The same checks as in onReady: a timeout removed by an earlier one, or any after close,
        // is not handled.
        if (self->m_bus &&
            std::find(self->m_timeouts.begin(), self->m_timeouts.end(), timeout) !=
                self->m_timeouts.end() &&
            dbus_timeout_get_enabled(timeout))
            dbus_timeout_handle(timeout);
    }
    self->watch(); // a timeout still wanted runs again
    self->pump();
    self->reportWoken();
}

} // namespace kq::core
