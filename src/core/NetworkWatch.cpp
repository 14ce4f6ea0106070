#include "core/NetworkWatch.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"

#include <QByteArrayList>

#include <dbus/dbus.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kq::core {

namespace {

constexpr int kDumpWaitMs = 2000;
constexpr int kBusCallTimeoutMs = 2000;
constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";
constexpr const char* kLogindPath = "/org/freedesktop/login1";

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err < 0 ? -err : err));
}

template <typename T> void appendRaw(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendAttribute(std::string& key, const struct rtattr* attribute)
{
    const auto length = static_cast<std::uint16_t>(attribute ? RTA_PAYLOAD(attribute) : 0);
    appendRaw(key, length);
    if (attribute)
        key.append(static_cast<const char*>(RTA_DATA(attribute)), length);
}

std::uint32_t attributeU32(const struct rtattr* attribute, std::uint32_t fallback)
{
    if (!attribute || RTA_PAYLOAD(attribute) < sizeof(std::uint32_t))
        return fallback;
    std::uint32_t value;
    std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

// Attributes of one message by type (the last one wins; these types occur once).
template <std::size_t N>
void collect(const struct rtattr* attribute, int length, const struct rtattr* (&found)[N])
{
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type < N)
            found[attribute->rta_type] = attribute;
    }
}

// One call to the bus itself with one string argument or none, waiting at most
// kBusCallTimeoutMs for its answer; false with `error` set when it failed.
bool callBus(DBusConnection* bus, const char* method, const char* argument, DBusError* error)
{
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                     DBUS_INTERFACE_DBUS, method);
    if (!call || (argument && !dbus_message_append_args(call, DBUS_TYPE_STRING, &argument,
                                                        DBUS_TYPE_INVALID))) {
        if (call)
            dbus_message_unref(call);
        dbus_set_error_const(error, DBUS_ERROR_NO_MEMORY, "out of memory");
        return false;
    }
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
struct NetworkWatchBus {
    static NetworkWatch* self(void* data) { return static_cast<NetworkWatch*>(data); }
    static dbus_bool_t addWatch(DBusWatch* watch, void* data)
    {
        self(data)->m_busWatches.push_back(watch);
        self(data)->watchBus();
        return TRUE;
    }
    static void removeWatch(DBusWatch* watch, void* data)
    {
        std::erase(self(data)->m_busWatches, watch);
        self(data)->watchBus();
    }
    static void toggleWatch(DBusWatch*, void* data) { self(data)->watchBus(); }
    static dbus_bool_t addTimeout(DBusTimeout* timeout, void* data)
    {
        self(data)->m_busTimeouts.push_back(timeout);
        self(data)->watchBus();
        return TRUE;
    }
    static void removeTimeout(DBusTimeout* timeout, void* data)
    {
        std::erase(self(data)->m_busTimeouts, timeout);
        self(data)->watchBus();
    }
    static void toggleTimeout(DBusTimeout*, void* data) { self(data)->watchBus(); }
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data)
    {
        self(data)->onBusMessage(message);
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

NetworkWatch::NetworkWatch(Options options, Handler handler)
    : m_options(std::move(options)), m_handler(std::move(handler)),
      m_busTimer(std::make_unique<struct tmr>()), m_settleTimer(std::make_unique<struct tmr>())
{
    tmr_init(m_busTimer.get());
    tmr_init(m_settleTimer.get());
}

NetworkWatch::~NetworkWatch()
{
    tmr_cancel(m_settleTimer.get());
    closeBus();
    closeNetlink();
    closeLookupWatch();
}

void NetworkWatch::start()
{
    if (!openNetlink())
        closeNetlink();
    if (m_options.watchSleep)
        openBus();
    if (!m_options.lookupFiles.empty() && !openLookupWatch())
        closeLookupWatch();
}

bool NetworkWatch::timerArmed() const
{
    return tmr_isrunning(m_busTimer.get()) || tmr_isrunning(m_settleTimer.get());
}

QByteArray NetworkWatch::describe(unsigned changes)
{
    QByteArrayList parts;
    if (changes & Addresses)
        parts << "addresses";
    if (changes & Routes)
        parts << "default routes";
    if (changes & Resumed)
        parts << "resumed from sleep";
    if (changes & NameLookup)
        parts << "name lookup settings";
    return parts.join(", ");
}

// ---- rtnetlink ----

bool NetworkWatch::openNetlink()
{
    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_netlink < 0) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("network changes are not watched: %1").arg(systemError(errno)));
        return false;
    }
    // Subscribe before reading the current state, so nothing falls between the two.
    struct sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    socklen_t length = sizeof local;
    if (::bind(m_netlink, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_netlink, reinterpret_cast<struct sockaddr*>(&local), &length) != 0) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("network changes are not watched: %1").arg(systemError(errno)));
        return false;
    }
    m_port = local.nl_pid;
    if (m_options.receiveBuffer > 0)
        ::setsockopt(m_netlink, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer,
                     sizeof m_options.receiveBuffer);
    m_buffer.resize(64 * 1024);
    if (!dump(RTM_GETADDR) || !dump(RTM_GETROUTE)) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("network changes are not watched: the "
                                                   "current addresses could not be read"));
        return false;
    }
    const int err = fd_listen(m_netlink, FD_READ, &NetworkWatch::onNetlinkReadable, this);
    if (err) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("network changes are not watched: %1").arg(systemError(err)));
        return false;
    }
    m_listening = true;
    return true;
}

void NetworkWatch::closeNetlink()
{
    if (m_netlink < 0)
        return;
    if (m_listening)
        fd_close(m_netlink);
    m_listening = false;
    ::close(m_netlink);
    m_netlink = -1;
}

bool NetworkWatch::dump(std::uint16_t type)
{
    struct {
        struct nlmsghdr header;
        union {
            struct ifaddrmsg address;
            struct rtmsg route;
        };
    } request{};
    request.header.nlmsg_len = type == RTM_GETADDR ? NLMSG_LENGTH(sizeof(struct ifaddrmsg))
                                                   : NLMSG_LENGTH(sizeof(struct rtmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = m_dumpSeq = ++m_seq;
    // Family AF_UNSPEC (zero): IPv4 and IPv6 in one dump.
    struct sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_dumpDone = false;
        m_dumpInterrupted = false;
        if (::sendto(m_netlink, &request, request.header.nlmsg_len, 0,
                     reinterpret_cast<struct sockaddr*>(&kernel), sizeof kernel) < 0)
            return false;
        // Read synchronously: the kernel answers from memory within microseconds.
        while (!m_dumpDone) {
            struct pollfd pfd {
                m_netlink, POLLIN, 0
            };
            const int ready = ::poll(&pfd, 1, kDumpWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            bool overflow = false;
            while (receive(&overflow)) {
            }
            if (overflow)
                m_dumpInterrupted = true;
        }
        if (!m_dumpInterrupted)
            return true;
        // The tables changed while the kernel walked them: read them again.
        request.header.nlmsg_seq = m_dumpSeq = ++m_seq;
    }
    return false;
}

bool NetworkWatch::receive(bool* overflow)
{
    struct sockaddr_nl from {};
    struct iovec part {
        m_buffer.data(), m_buffer.size()
    };
    struct msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = ::recvmsg(m_netlink, &message, MSG_DONTWAIT);
    if (length < 0) {
        if (errno == EINTR)
            return true;
        if (errno == ENOBUFS) {
            // The socket overflowed and messages were lost: the tables must be read anew.
            *overflow = true;
            return true;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            coreLog(CoreLogLevel::Warn,
                    QStringLiteral("reading network changes failed: %1").arg(systemError(errno)));
        return false;
    }
    if (message.msg_flags & MSG_TRUNC) {
        *overflow = true;
        return true;
    }
    if (from.nl_pid != 0)
        return true; // only the kernel speaks here; anything else is ignored
    int remaining = static_cast<int>(length);
    for (auto* header = reinterpret_cast<const struct nlmsghdr*>(m_buffer.data());
         NLMSG_OK(header, static_cast<unsigned>(remaining));
         header = NLMSG_NEXT(header, remaining)) {
        const bool dumpReply = header->nlmsg_seq == m_dumpSeq && header->nlmsg_pid == m_port;
        if (dumpReply && (header->nlmsg_flags & NLM_F_DUMP_INTR))
            m_dumpInterrupted = true;
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
            if (dumpReply)
                m_dumpDone = true;
            continue;
        }
        const unsigned changed = apply(header);
        // What the dump tells is the starting point, not a change.
        if (changed && !dumpReply)
            note(changed);
    }
    return true;
}

unsigned NetworkWatch::apply(const struct nlmsghdr* header)
{
    switch (header->nlmsg_type) {
    case RTM_NEWADDR:
    case RTM_DELADDR: {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifaddrmsg)))
            return 0;
        const auto* address = static_cast<const struct ifaddrmsg*>(NLMSG_DATA(header));
        // Host and link scope addresses (loopback, link-local) do not carry our traffic.
        if (address->ifa_scope >= RT_SCOPE_LINK)
            return 0;
        const struct rtattr* found[IFA_FLAGS + 1] = {};
        collect(IFA_RTA(address), static_cast<int>(IFA_PAYLOAD(header)), found);
        const struct rtattr* value = found[IFA_LOCAL] ? found[IFA_LOCAL] : found[IFA_ADDRESS];
        if (!value)
            return 0;
        std::string key;
        appendRaw(key, address->ifa_family);
        appendRaw(key, address->ifa_index);
        appendRaw(key, address->ifa_prefixlen);
        appendAttribute(key, value);
        // An address still checking for duplicates (or found to be one) cannot be used yet;
        // it counts once it is ready.
        const std::uint32_t flags = attributeU32(found[IFA_FLAGS], address->ifa_flags);
        const bool usable =
            header->nlmsg_type == RTM_NEWADDR && !(flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED));
        // Lifetime refreshes (every router advertisement) repeat RTM_NEWADDR: no change.
        const bool changed = usable ? m_addresses.insert(key).second : m_addresses.erase(key) > 0;
        return changed ? unsigned(Addresses) : 0u;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg)))
            return 0;
        const auto* route = static_cast<const struct rtmsg*>(NLMSG_DATA(header));
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
            (route->rtm_flags & RTM_F_CLONED))
            return 0;
        const struct rtattr* found[RTA_TABLE + 1] = {};
        collect(RTM_RTA(route), static_cast<int>(RTM_PAYLOAD(header)), found);
        const std::uint32_t table = attributeU32(found[RTA_TABLE], route->rtm_table);
        if (table == RT_TABLE_LOCAL)
            return 0;
        // The kernel knows a default route by table and metric; where it goes is its value.
        std::string identity;
        appendRaw(identity, route->rtm_family);
        appendRaw(identity, table);
        appendRaw(identity, attributeU32(found[RTA_PRIORITY], 0));
        std::string key = identity;
        appendRaw(key, attributeU32(found[RTA_OIF], 0));
        appendAttribute(key, found[RTA_GATEWAY]);
        appendAttribute(key, found[RTA_MULTIPATH]);
        bool changed = false;
        if (header->nlmsg_type == RTM_DELROUTE) {
            changed = m_routes.erase(key) > 0;
        } else {
            if (header->nlmsg_flags & NLM_F_REPLACE) {
                for (auto it = m_routes.lower_bound(identity);
                     it != m_routes.end() && it->compare(0, identity.size(), identity) == 0;) {
                    if (*it == key) {
                        ++it;
                        continue;
                    }
                    it = m_routes.erase(it);
                    changed = true;
                }
            }
            changed = m_routes.insert(key).second || changed;
        }
        return changed ? unsigned(Routes) : 0u;
    }
    default:
        return 0;
    }
}

void NetworkWatch::readNetlink()
{
    if (m_netlink < 0)
        return;
    bool overflow = false;
    while (receive(&overflow)) {
    }
    if (overflow)
        resync();
}

void NetworkWatch::resync()
{
    const auto addresses = m_addresses;
    const auto routes = m_routes;
    m_addresses.clear();
    m_routes.clear();
    if (!dump(RTM_GETADDR) || !dump(RTM_GETROUTE)) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("network changes are no longer watched: "
                                                   "the addresses could not be read again"));
        closeNetlink();
        note(Addresses | Routes);
        return;
    }
    unsigned changed = 0;
    if (addresses != m_addresses)
        changed |= Addresses;
    if (routes != m_routes)
        changed |= Routes;
    note(changed);
}

void NetworkWatch::onNetlinkReadable(int, void* arg)
{
    auto* self = static_cast<NetworkWatch*>(arg);
    self->readNetlink();
    if (self->m_options.settle.count() == 0)
        self->flush();
}

// ---- logind on the system bus ----

bool NetworkWatch::openBus()
{
    QByteArray address;
    if (m_options.systemBus)
        address = *m_options.systemBus;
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
    const bool ready = bus && callBus(bus, "Hello", nullptr, &error) &&
                       callBus(bus, "AddMatch", rule.constData(), &error) &&
                       dbus_connection_add_filter(bus, &NetworkWatchBus::filter, this, nullptr);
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
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    m_bus = bus;
    m_busClosed = false;
    if (!dbus_connection_set_watch_functions(bus, &NetworkWatchBus::addWatch,
                                             &NetworkWatchBus::removeWatch,
                                             &NetworkWatchBus::toggleWatch, this, nullptr) ||
        !dbus_connection_set_timeout_functions(bus, &NetworkWatchBus::addTimeout,
                                               &NetworkWatchBus::removeTimeout,
                                               &NetworkWatchBus::toggleTimeout, this, nullptr)) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("the system bus cannot be watched"));
        closeBus();
        return false;
    }
    // The hand-shake may have left messages read but not yet handled (NameAcquired).
    pumpBus();
    return m_bus != nullptr;
}

void NetworkWatch::closeBus()
{
    tmr_cancel(m_busTimer.get());
    if (!m_bus)
        return;
    DBusConnection* bus = m_bus;
    m_bus = nullptr; // what libdbus calls back from here on changes nothing
    if (m_busFd >= 0)
        fd_close(m_busFd);
    m_busFd = -1;
    dbus_connection_set_watch_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_remove_filter(bus, &NetworkWatchBus::filter, this);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    m_busWatches.clear();
    m_busTimeouts.clear();
}

void NetworkWatch::watchBus()
{
    if (!m_bus)
        return;
    // Every watch of a connection is on its one socket.
    int fd = -1;
    int flags = 0;
    for (DBusWatch* watch : m_busWatches) {
        if (!dbus_watch_get_enabled(watch))
            continue;
        fd = dbus_watch_get_unix_fd(watch);
        const unsigned wanted = dbus_watch_get_flags(watch);
        flags |= ((wanted & DBUS_WATCH_READABLE) ? FD_READ : 0) |
                 ((wanted & DBUS_WATCH_WRITABLE) ? FD_WRITE : 0);
    }
    if (m_busFd >= 0 && (fd != m_busFd || !flags)) {
        fd_close(m_busFd);
        m_busFd = -1;
    }
    if (fd >= 0 && flags) {
        if (fd_listen(fd, flags, &NetworkWatch::onBusReady, this) != 0) {
            coreLog(CoreLogLevel::Warn, QStringLiteral("the system bus cannot be watched"));
            m_busClosed = true;
            return;
        }
        m_busFd = fd;
    }
    // libdbus only asks for a timeout while a call waits for its answer; idle, none runs.
    int interval = -1;
    for (DBusTimeout* timeout : m_busTimeouts) {
        if (dbus_timeout_get_enabled(timeout))
            interval = interval < 0 ? dbus_timeout_get_interval(timeout)
                                    : std::min(interval, dbus_timeout_get_interval(timeout));
    }
    if (interval < 0)
        tmr_cancel(m_busTimer.get());
    else if (!tmr_isrunning(m_busTimer.get()))
        tmr_start(m_busTimer.get(), static_cast<std::uint64_t>(interval), &NetworkWatch::onBusTimer,
                  this);
}

void NetworkWatch::pumpBus()
{
    while (m_bus && !m_busClosed && dbus_connection_dispatch(m_bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (m_bus && (m_busClosed || !dbus_connection_get_is_connected(m_bus))) {
        coreLog(CoreLogLevel::Info,
                QStringLiteral("the system bus went away: waking from sleep is not watched"));
        closeBus();
    }
}

void NetworkWatch::onBusMessage(DBusMessage* message)
{
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        m_busClosed = true;
        return;
    }
    // The bus passes on logind's broadcast only; a signal sent to us by name could come from
    // anyone.
    if (!dbus_message_is_signal(message, kLogindInterface, "PrepareForSleep") ||
        !dbus_message_has_path(message, kLogindPath) || dbus_message_get_destination(message))
        return;
    dbus_bool_t sleeping = FALSE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID))
        return;
    coreLog(CoreLogLevel::Info, sleeping ? QStringLiteral("the computer is going to sleep")
                                         : QStringLiteral("the computer woke up"));
    // Going to sleep needs nothing: the connections die anyway, waking up is what matters.
    if (!sleeping)
        note(Resumed);
}

void NetworkWatch::onBusReady(int flags, void* arg)
{
    auto* self = static_cast<NetworkWatch*>(arg);
    unsigned ready = 0;
    if (flags & FD_READ)
        ready |= DBUS_WATCH_READABLE;
    if (flags & FD_WRITE)
        ready |= DBUS_WATCH_WRITABLE;
    if (flags & FD_EXCEPT)
        ready |= DBUS_WATCH_ERROR | DBUS_WATCH_HANGUP;
    // Handling one may add or remove others.
    const std::vector<DBusWatch*> watches = self->m_busWatches;
    for (DBusWatch* watch : watches) {
        if (!self->m_bus || std::find(self->m_busWatches.begin(), self->m_busWatches.end(),
                                      watch) == self->m_busWatches.end())
            continue;
        const unsigned wanted = dbus_watch_get_flags(watch) | DBUS_WATCH_ERROR | DBUS_WATCH_HANGUP;
        if (dbus_watch_get_enabled(watch) && (ready & wanted))
            dbus_watch_handle(watch, ready & wanted);
    }
    self->pumpBus();
    if (self->m_options.settle.count() == 0)
        self->flush();
}

void NetworkWatch::onBusTimer(void* arg)
{
    auto* self = static_cast<NetworkWatch*>(arg);
    const std::vector<DBusTimeout*> timeouts = self->m_busTimeouts;
    for (DBusTimeout* timeout : timeouts) {
        if (self->m_bus &&
            std::find(self->m_busTimeouts.begin(), self->m_busTimeouts.end(), timeout) !=
                self->m_busTimeouts.end() &&
            dbus_timeout_get_enabled(timeout))
            dbus_timeout_handle(timeout);
    }
    self->watchBus(); // a timeout still wanted runs again
    self->pumpBus();
    if (self->m_options.settle.count() == 0)
        self->flush();
}

// ---- name lookup files ----

bool NetworkWatch::openLookupWatch()
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return false;
    // A file is written in place, replaced (renamed over) or re-created: its folder is watched
    // for its name. A symbolic link (resolv.conf often is one) is watched for too, where it
    // points now.
    const auto watch = [this](const std::string& path) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        const int wd = inotify_add_watch(m_inotify, folder.c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
        if (wd < 0)
            return;
        for (auto& [existing, names] : m_lookupWatches) {
            if (existing == wd) {
                names.insert(name);
                return;
            }
        }
        m_lookupWatches.push_back({wd, {name}});
    };
    for (const QByteArray& file : m_options.lookupFiles) {
        watch(file.toStdString());
        char real[PATH_MAX];
        if (::realpath(file.constData(), real) && file != real)
            watch(real);
    }
    if (m_lookupWatches.empty() ||
        fd_listen(m_inotify, FD_READ, &NetworkWatch::onLookupReadable, this) != 0) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("name lookup settings are not watched"));
        return false;
    }
    return true;
}

void NetworkWatch::closeLookupWatch()
{
    if (m_inotify < 0)
        return;
    fd_close(m_inotify);
    ::close(m_inotify);
    m_inotify = -1;
    m_lookupWatches.clear();
}

void NetworkWatch::onLookupReadable(int, void* arg)
{
    static_cast<NetworkWatch*>(arg)->readLookupWatch();
}

void NetworkWatch::readLookupWatch()
{
    alignas(struct inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->len == 0)
                continue;
            for (const auto& [wd, names] : m_lookupWatches)
                changed = changed || (wd == event->wd && names.count(event->name) > 0);
        }
    }
    if (!changed)
        return;
    // A link may point elsewhere now: watch afresh.
    closeLookupWatch();
    if (!openLookupWatch())
        closeLookupWatch();
    note(NameLookup);
    if (m_options.settle.count() == 0)
        flush();
}

// ---- reports ----

void NetworkWatch::note(unsigned changes)
{
    if (!changes)
        return;
    m_pending |= changes;
    if (m_options.settle.count() > 0 && !tmr_isrunning(m_settleTimer.get()))
        tmr_start(m_settleTimer.get(), static_cast<std::uint64_t>(m_options.settle.count()),
                  &NetworkWatch::onSettled, this);
}

void NetworkWatch::onSettled(void* arg)
{
    auto* self = static_cast<NetworkWatch*>(arg);
    // Whatever else arrived within the window belongs to this report.
    self->readNetlink();
    tmr_cancel(self->m_settleTimer.get());
    self->flush();
}

void NetworkWatch::flush()
{
    if (!m_pending)
        return;
    const unsigned changes = m_pending;
    m_pending = 0;
    coreLog(CoreLogLevel::Info,
            QStringLiteral("network changed: %1").arg(QString::fromLatin1(describe(changes))));
    m_handler(changes);
}

} // namespace kq::core
