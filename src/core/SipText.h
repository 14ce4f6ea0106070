#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kq::core {

// The texts that cross between what a user typed and SIP headers. Nothing typed reaches a
// header unescaped: user parts are percent-escaped and whole URIs are checked character by
// character; control characters are refused.
class SipText {
public:
    // The Request-URI or Refer-To for a typed number, extension, SIP user part or sip: URI;
    // `domain` is the account's ("host" or "host:port"). Throws CoreError (message) for text
    // that cannot be a target.
    static QByteArray targetUri(const QString& typed, const QString& domain);
    // `user` escaped for the user part of a SIP URI.
    static QByteArray escapeUser(const QString& user);
    // The far party as the app shows it: the unescaped user part of the URI in a From/To value
    // ("Name" <sip:user@host>;tag=x), or the host when the URI has no user part.
    static QString remoteParty(const QByteArray& nameAddr);
    // The display name of a From/To value: absent without one, empty for "".
    static std::optional<QString> displayName(const QByteArray& nameAddr);
    // How long a final answer with this status and Retry-After value ("30", "120 (busy)",
    // "60;duration=10") asks the client to wait before it tries again; absent without a usable
    // value or for a status that RFC 3261 gives no Retry-After. At most a day.
    static std::optional<std::chrono::seconds> retryAfter(int status, const QByteArray& value);
    // Whether a CSeq value ("42 INVITE") carries a number RFC 3261 8.1.1.5 allows: digits,
    // below 2^31. Anything else is read differently by every parser (libre wraps it).
    static bool cseqInRange(const QByteArray& value);
};

} // namespace kq::core
