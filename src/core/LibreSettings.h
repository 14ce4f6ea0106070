#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace kq::core {

// What a client on libre is given besides its account: how long it waits for the things it
// owns, how it looks the server's name up and which files say how names are looked up. The
// defaults are the app's; tests give shorter waits and resolvers of their own.
struct LibreSettings {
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
        // The requests the client sends of its own accord (registration tries and refreshes,
        // a call's probes) go a few at once and then one per this at most, whatever the
        // server answers.
        std::chrono::milliseconds requestPace{250};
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
    Timing timing;

    // Looks a server name up: an address literal, or empty with `error` set. Runs on a thread
    // of its own. Empty: the system's resolver.
    using Resolver = std::function<QString(const QString& host, QString* error)>;
    Resolver resolver;

    // The files whose writing makes a registration that failed try again at once (name lookup
    // settings). Empty: the system's (resolv.conf, hosts).
    std::vector<QByteArray> lookupFiles;
};

} // namespace kq::core
