#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct nlmsghdr;

namespace kq::core {

// The kernel's view of the network as the SIP connection cares for it (rtnetlink): the
// addresses that can carry traffic, the default routes, and whether each interface has a
// carrier (the kernel drops a link's routes without a word when it goes down). After each
// batch read, `noted` gets the kinds whose set changed (NetworkWatch::Change bits; 0: none).
// Driven by libre's loop (fd_listen); create, use and destroy it on the loop thread.
class NetlinkWatch {
public:
    using Noted = std::function<void(unsigned changes)>;

    // `receiveBuffer`: of the socket, in bytes; 0: the kernel's default.
    NetlinkWatch(int receiveBuffer, Noted noted);
    ~NetlinkWatch();
    NetlinkWatch(const NetlinkWatch&) = delete;
    NetlinkWatch& operator=(const NetlinkWatch&) = delete;

    // Subscribes and reads the current state; false (logged) when it cannot.
    bool open();
    void close();
    bool watching() const { return m_fd >= 0; }
    // Reads what arrived since.
    void read();
    // Takes rtnetlink messages as if the kernel had just sent them (the test's way in).
    void take(const void* data, std::size_t size);
    // Whether the interface of this index has a carrier; absent for one not known.
    std::optional<bool> carrier(unsigned index) const;

private:
    bool dumpAll();
    bool dump(std::uint16_t type);
    bool dumpTable(std::uint16_t type);
    bool receive(bool* overflow);
    void walk(const char* data, std::size_t size);
    // Applies one rtnetlink message; returns the kinds whose set it changed.
    unsigned apply(const struct nlmsghdr* header);
    void resync();
    static void onReadable(int flags, void* arg);

    const int m_receiveBuffer;
    const Noted m_noted;
    int m_fd = -1;
    std::uint32_t m_port = 0;
    std::uint32_t m_seq = 0;
    std::uint32_t m_dumpSeq = 0;
    bool m_dumping = false;
    bool m_dumpDone = false;
    bool m_dumpInterrupted = false;
    bool m_listening = false;
    unsigned m_seen = 0; // changes of the batch being read
    std::vector<char> m_buffer;
    std::set<std::string> m_addresses;
    std::set<std::string> m_routes;
    std::map<unsigned, bool> m_links; // interface index -> carrier
};

} // namespace kq::core
