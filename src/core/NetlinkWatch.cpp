/*
 * Keeps from rtnetlink the usable addresses, the default routes and each interface's carrier, and
 * reports which of these changed. open() subscribes to the multicast groups, then dumps links,
 * addresses and routes synchronously to fill the sets without reporting. Each later readable event
 * drains the socket, applies every kernel message in apply() and passes the bits gathered in
 * m_seen to noted. When the socket overflows, messages are lost, so the tables are dumped again
 * and compared with the old sets. Addresses and routes are stored as byte-string keys, so a repeat
 * of one already known changes nothing.
 */
#include "core/NetlinkWatch.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/NetworkWatch.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kq::core {

namespace {

constexpr int kDumpWaitMs = 2000;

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
    // The two-byte length goes before the bytes, so a missing attribute (length 0) and values of
    // different lengths give distinct keys; a 4-byte IPv4 gateway adds 2 + 4 bytes.
    const auto length = static_cast<std::uint16_t>(attribute ? RTA_PAYLOAD(attribute) : 0);
    appendRaw(key, length);
    if (attribute)
        key.append(static_cast<const char*>(RTA_DATA(attribute)), length);
}

std::uint32_t attributeU32(const struct rtattr* attribute, std::uint32_t fallback)
{
    // An attribute that is absent or shorter than four bytes gives the fallback, usually the
    // matching field of the message's fixed header.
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
        // Types at or beyond N are skipped, so the array size chosen by the caller bounds which
        // attributes are seen.
        if (attribute->rta_type < N)
            found[attribute->rta_type] = attribute;
    }
}

} // namespace

NetlinkWatch::NetlinkWatch(int receiveBuffer, Noted noted)
    : m_receiveBuffer(receiveBuffer), m_noted(std::move(noted))
{}

NetlinkWatch::~NetlinkWatch()
{
    close();
}

bool NetlinkWatch::open()
{
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("network changes are not watched: %1").arg(systemError(errno)));
        return false;
    }
    // Subscribe before reading the current state, so nothing falls between the two.
    struct sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
    socklen_t length = sizeof local;
    if (::bind(m_fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<struct sockaddr*>(&local), &length) != 0) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("network changes are not watched: %1").arg(systemError(errno)));
        // Returning false here leaves m_fd open; the caller's close() releases it, as
        // NetworkWatch::start does.
        return false;
    }
    // The port the kernel assigned is read back because dump replies are addressed to it, and
    // walk() uses it to tell them from notifications.
    m_port = local.nl_pid;
    if (m_receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
    // A datagram larger than this buffer is truncated and handled as an overflow in receive().
    m_buffer.resize(64 * 1024);
    if (!dumpAll()) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("network changes are not watched: the "
                                                   "current addresses could not be read"));
        return false;
    }
    const int err = fd_listen(m_fd, FD_READ, &NetlinkWatch::onReadable, this);
    if (err) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("network changes are not watched: %1").arg(systemError(err)));
        return false;
    }
    m_listening = true;
    return true;
}

void NetlinkWatch::close()
{
    if (m_fd < 0)
        return;
    if (m_listening)
        fd_close(m_fd);
    m_listening = false;
    ::close(m_fd);
    m_fd = -1;
}

bool NetlinkWatch::dumpAll()
{
    return dump(RTM_GETLINK) && dump(RTM_GETADDR) && dump(RTM_GETROUTE);
}

bool NetlinkWatch::dump(std::uint16_t type)
{
    // While m_dumping is set, walk() applies the dump's replies as the starting state without
    // reporting them; the flag is cleared on every way out of dumpTable.
    m_dumping = true;
    const bool done = dumpTable(type);
    m_dumping = false;
    return done;
}

bool NetlinkWatch::dumpTable(std::uint16_t type)
{
    struct {
        struct nlmsghdr header;
        union {
            struct ifinfomsg link;
            struct ifaddrmsg address;
            struct rtmsg route;
        };
    } request{};
    request.header.nlmsg_len = type == RTM_GETLINK   ? NLMSG_LENGTH(sizeof(struct ifinfomsg))
                               : type == RTM_GETADDR ? NLMSG_LENGTH(sizeof(struct ifaddrmsg))
                                                     : NLMSG_LENGTH(sizeof(struct rtmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Each try gets a new sequence number, so replies left over from an abandoned try are not
    // taken for this one.
    request.header.nlmsg_seq = m_dumpSeq = ++m_seq;
    // Family AF_UNSPEC (zero): IPv4 and IPv6 in one dump.
    struct sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    // Up to three tries; a dump interrupted three times in a row fails, and so does open() or
    // resync().
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_dumpDone = false;
        m_dumpInterrupted = false;
        if (::sendto(m_fd, &request, request.header.nlmsg_len, 0,
                     reinterpret_cast<struct sockaddr*>(&kernel), sizeof kernel) < 0)
            return false;
        // Read synchronously: the kernel answers from memory within microseconds.
        while (!m_dumpDone) {
            struct pollfd pfd {
                m_fd, POLLIN, 0
            };
            // Waits at most kDumpWaitMs (2 s) for more of the answer; a timeout or a poll error
            // ends the dump as failed.
            const int ready = ::poll(&pfd, 1, kDumpWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            bool overflow = false;
            // Drains everything queued; notifications mixed into the dump are applied too and
            // counted in m_seen.
            while (receive(&overflow)) {
            }
            // A lost or truncated message may have belonged to the dump, so the whole dump is
            // tried again.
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

bool NetlinkWatch::receive(bool* overflow)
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
    const ssize_t length = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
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
    walk(m_buffer.data(), static_cast<std::size_t>(length));
    return true;
}

void NetlinkWatch::walk(const char* data, std::size_t size)
{
    int remaining = static_cast<int>(size);
    for (auto* header = reinterpret_cast<const struct nlmsghdr*>(data);
         NLMSG_OK(header, static_cast<unsigned>(remaining));
         header = NLMSG_NEXT(header, remaining)) {
        // Only a message carrying this dump's sequence number and the assigned port counts as a
        // dump reply; anything else is treated as a notification.
        const bool dumpReply =
            m_dumping && header->nlmsg_seq == m_dumpSeq && header->nlmsg_pid == m_port;
        if (dumpReply && (header->nlmsg_flags & NLM_F_DUMP_INTR))
            m_dumpInterrupted = true;
        // An NLMSG_ERROR in answer to the dump request also ends the wait, so it counts as done,
        // not as failed.
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
            if (dumpReply)
                m_dumpDone = true;
            continue;
        }
        const unsigned changed = apply(header);
        // What the dump tells is the starting point, not a change.
        if (!dumpReply)
            m_seen |= changed;
    }
}

unsigned NetlinkWatch::apply(const struct nlmsghdr* header)
{
    switch (header->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifinfomsg)))
            return 0;
        const auto* link = static_cast<const struct ifinfomsg*>(NLMSG_DATA(header));
        if (link->ifi_flags & IFF_LOOPBACK)
            return 0;
        // A carrier: up, with its lower layer up (a cable, a peer, an association); the
        // operational state, where the driver gives one, has the last word.
        bool carrier = header->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP) &&
                       (link->ifi_flags & IFF_LOWER_UP);
        const struct rtattr* found[IFLA_OPERSTATE + 1] = {};
        collect(IFLA_RTA(link), static_cast<int>(IFLA_PAYLOAD(header)), found);
        // Only these three operational states take the carrier away; others, such as
        // IF_OPER_UNKNOWN, leave it as the flags say.
        if (found[IFLA_OPERSTATE] && RTA_PAYLOAD(found[IFLA_OPERSTATE]) >= 1) {
            const auto state = *static_cast<const std::uint8_t*>(RTA_DATA(found[IFLA_OPERSTATE]));
            carrier = carrier && state != IF_OPER_DOWN && state != IF_OPER_LOWERLAYERDOWN &&
                      state != IF_OPER_NOTPRESENT;
        }
        const auto index = static_cast<unsigned>(link->ifi_index);
        const auto known = m_links.find(index);
        // An unknown index counts as having had no carrier, so a new link with a carrier reports
        // LinkUp and a deleted link that had one reports LinkDown.
        const bool had = known != m_links.end() && known->second;
        if (header->nlmsg_type == RTM_DELLINK)
            m_links.erase(index);
        else
            m_links[index] = carrier;
        // The kernel sends RTM_NEWLINK for much else (statistics, names, addresses of the
        // link layer): only the carrier counts.
        if (had == carrier)
            return 0;
        return carrier ? unsigned(NetworkWatch::LinkUp) : unsigned(NetworkWatch::LinkDown);
    }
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
        // IFA_LOCAL is the machine's own address; IFA_ADDRESS is used only without it, as the two
        // differ on point-to-point links.
        const struct rtattr* value = found[IFA_LOCAL] ? found[IFA_LOCAL] : found[IFA_ADDRESS];
        if (!value)
            return 0;
        // The key is family, interface index, prefix length and address bytes, so the same address
        // on another interface or with another prefix is a separate entry.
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
        return changed ? unsigned(NetworkWatch::Addresses) : 0u;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg)))
            return 0;
        const auto* route = static_cast<const struct rtmsg*>(NLMSG_DATA(header));
        // Only default routes count: no destination prefix, unicast, and not a cached clone.
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
            (route->rtm_flags & RTM_F_CLONED))
            return 0;
        const struct rtattr* found[RTA_TABLE + 1] = {};
        collect(RTM_RTA(route), static_cast<int>(RTM_PAYLOAD(header)), found);
        // RTA_TABLE carries table ids that rtm_table cannot hold; the local table holds routes to
        // the host's own addresses, not ways out.
        const std::uint32_t table = attributeU32(found[RTA_TABLE], route->rtm_table);
        if (table == RT_TABLE_LOCAL)
            return 0;
        // The kernel knows a default route by table and metric; where it goes is its value.
        std::string identity;
        // identity (family, table, metric) names a default route's slot; key adds the way out:
        // interface, gateway and multipath next hops.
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
            // A replacing RTM_NEWROUTE removes every other key that starts with the same identity
            // bytes; a new gateway for the same table and metric erases the old key and reports
            // Routes.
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
        return changed ? unsigned(NetworkWatch::Routes) : 0u;
    }
    default:
        return 0;
    }
}

void NetlinkWatch::read()
{
    if (m_fd < 0)
        return;
    bool overflow = false;
    while (receive(&overflow)) {
    }
    // A resync() that fails still reports Addresses and Routes, so the handler learns that the
    // state is no longer known.
    if (overflow)
        resync();
    // noted is called even with 0 when the batch changed nothing, and m_seen starts empty for the
    // next batch.
    if (m_noted)
        m_noted(std::exchange(m_seen, 0u));
}

void NetlinkWatch::take(const void* data, std::size_t size)
{
    walk(static_cast<const char*>(data), size);
    if (m_noted)
        m_noted(std::exchange(m_seen, 0u));
}

std::optional<bool> NetlinkWatch::carrier(unsigned index) const
{
    const auto it = m_links.find(index);
    return it == m_links.end() ? std::nullopt : std::optional<bool>(it->second);
}

void NetlinkWatch::resync()
{
    // The old sets are copied and the current ones emptied, so the dump rebuilds them from nothing
    // and the comparison shows what the lost messages hid.
    const auto addresses = m_addresses;
    const auto routes = m_routes;
    const auto links = m_links;
    m_addresses.clear();
    m_routes.clear();
    m_links.clear();
    if (!dumpAll()) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("network changes are no longer watched: "
                                                   "the addresses could not be read again"));
        close();
        m_seen |= NetworkWatch::Addresses | NetworkWatch::Routes;
        return;
    }
    unsigned changed = 0;
    if (addresses != m_addresses)
        changed |= NetworkWatch::Addresses;
    if (routes != m_routes)
        changed |= NetworkWatch::Routes;
    // A link that is new reports LinkUp only if it has a carrier; a known one reports its new
    // state when that state changed.
    for (const auto& [index, carrier] : m_links) {
        const auto was = links.find(index);
        if (was == links.end() ? carrier : was->second != carrier)
            changed |= carrier ? NetworkWatch::LinkUp : NetworkWatch::LinkDown;
    }
    // A link that had a carrier and is no longer known reports LinkDown.
    for (const auto& [index, carrier] : links) {
        if (carrier && !m_links.count(index))
            changed |= NetworkWatch::LinkDown;
    }
    m_seen |= changed;
}

void NetlinkWatch::onReadable(int, void* arg)
{
    static_cast<NetlinkWatch*>(arg)->read();
}

} // namespace kq::core
