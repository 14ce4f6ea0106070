/*
 * Turns user-typed text into SIP target URIs and reads parts of received header values back out
 * for display, retry timing and CSeq checks. Typed numbers go through escapeUser, so each byte
 * outside a fixed plain set becomes a %XX escape; typed sip: or sips: URIs are only checked
 * character by character and then passed on. remoteParty and displayName use uriOf and unescape to
 * pick the party and name out of From/To values. The methods are static, keep no state and need no
 * call order.
 */
#include "core/SipText.h"

#include "core/CoreError.h"

#include <algorithm>
#include <iterator>

namespace kq::core {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-_.!~*'()").contains(c);
}

// Characters a user part may carry as they are. ';' and '?' are allowed by RFC 3261 too, but
// many parsers take them as the start of parameters or headers, so they are escaped.
bool isPlainUserChar(char c)
{
    // The same set as isUnreserved plus "&=+$,/"; anything else, including ';', '?', space and
    // every non-ASCII UTF-8 byte, gets escaped.
    return isUnreserved(c) || QByteArrayView("&=+$,/").contains(c);
}

bool hasControl(const QString& text)
{
    for (QChar c : text) {
        // Tab (0x09) counts as a control character here too, so a typed tab is refused rather than
        // escaped.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

QString unescape(QByteArray text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// The URI inside a name-addr or addr-spec, without its angle brackets or header parameters.
QByteArray uriOf(const QByteArray& nameAddr)
{
    const qsizetype open = nameAddr.indexOf('<');
    if (open >= 0) {
        const qsizetype close = nameAddr.indexOf('>', open);
        // Without a closing '>' the URI runs to the end of the value. For "Bob"
        // <sip:bob@host>;tag=x this gives sip:bob@host.
        return nameAddr.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    }
    QByteArray spec = nameAddr.trimmed();
    const qsizetype semi = spec.indexOf(';');
    // In an addr-spec, whatever follows the first ';' is a header parameter such as the tag.
    return semi < 0 ? spec : spec.left(semi);
}

} // namespace

QByteArray SipText::escapeUser(const QString& user)
{
    const QByteArray utf8 = user.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (isPlainUserChar(c)) {
            out.append(c);
        } else {
            out.append('%');
            // The cast keeps high UTF-8 bytes positive, and the padding turns 0x09 into "09", so
            // every escape is two uppercase hex digits: "ä" (C3 A4) becomes %C3%A4.
            out.append(QByteArray::number(static_cast<unsigned char>(c), 16)
                           .rightJustified(2, '0')
                           .toUpper());
        }
    }
    return out;
}

QByteArray SipText::targetUri(const QString& typed, const QString& domain)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        throw CoreError::message(QStringLiteral("No number to call"));
    if (hasControl(text))
        throw CoreError::message(
            QStringLiteral("The number contains characters that cannot be dialled"));
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("sip:")) || lower.startsWith(QLatin1String("sips:"))) {
        const QByteArray uri = text.toUtf8();
        const qsizetype colon = uri.indexOf(':');
        const QByteArray rest = uri.mid(colon + 1);
        // A URI is taken as it is only when every character may stand in a URI and nothing
        // could close the angle brackets or start a header of its own.
        for (char c : rest) {
            // Quotes, '<', '>', space and line ends are all outside this set, so they are refused.
            // '%' passes without checking that two hex digits follow it.
            const bool ok = isUnreserved(c) || QByteArrayView(";/?:@&=+$,%[]").contains(c);
            if (!ok)
                throw CoreError::message(
                    QStringLiteral("The address contains characters that cannot be dialled"));
        }
        const qsizetype at = rest.indexOf('@');
        // The user part must not be empty ("sip:@host") and the host must not be empty
        // ("sip:bob@"). A URI without '@' is still accepted.
        if (rest.isEmpty() || at == 0 || at == rest.size() - 1 || rest.contains('?'))
            throw CoreError::message(QStringLiteral("The address is not a valid SIP address"));
        // Only the scheme is lowercased; the rest keeps the case it was typed in.
        return uri.left(colon).toLower() + ':' + rest;
    }
    // A typed number such as "0 12" becomes sip:0%2012@ followed by the domain, with the domain
    // kept exactly as given, port included.
    return "sip:" + escapeUser(text) + '@' + domain.toUtf8();
}

QString SipText::remoteParty(const QByteArray& nameAddr)
{
    QByteArray uri = uriOf(nameAddr);
    const qsizetype colon = uri.indexOf(':');
    if (colon >= 0)
        uri = uri.mid(colon + 1);
    const qsizetype at = uri.indexOf('@');
    if (at >= 0) {
        QByteArray user = uri.left(at);
        const qsizetype semi = user.indexOf(';'); // user parameters (RFC 4694) are not the number
        return unescape(semi < 0 ? user : user.left(semi));
    }
    const qsizetype end = uri.indexOf(';');
    QByteArray host = end < 0 ? uri : uri.left(end);
    const qsizetype port = host.lastIndexOf(':');
    // A trailing ']' means the host is a bracketed IPv6 address without a port: "[::1]" stays
    // whole, while "[::1]:5060" and "host:5060" lose their port.
    if (port >= 0 && !host.endsWith(']'))
        host = host.left(port);
    return unescape(host);
}

std::optional<QString> SipText::displayName(const QByteArray& nameAddr)
{
    const QByteArray value = nameAddr.trimmed();
    if (value.startsWith('"')) {
        QByteArray name;
        for (qsizetype i = 1; i < value.size(); ++i) {
            const char c = value[i];
            // A backslash escapes the next byte, so "a\"b" yields a"b. A backslash at the very end
            // is copied as it stands.
            if (c == '\\' && i + 1 < value.size()) {
                name.append(value[++i]);
            } else if (c == '"') {
                return QString::fromUtf8(name);
            } else {
                name.append(c);
            }
        }
        return std::nullopt; // unterminated: not a display name we can trust
    }
    const qsizetype open = value.indexOf('<');
    // open == 0 means the value starts with '<', so it has no display name. -1 means it has no
    // angle brackets at all.
    if (open <= 0)
        return std::nullopt;
    const QByteArray token = value.left(open).simplified();
    if (token.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(token);
}

bool SipText::cseqInRange(const QByteArray& value)
{
    const QByteArray number = value.trimmed().split(' ').value(0).split('\t').value(0);
    // At most ten digits keeps toULongLong from overflowing. "2147483648 INVITE" is one above
    // 0x7fffffff, so it is rejected.
    if (number.isEmpty() || number.size() > 10 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return number.toULongLong() <= 0x7fffffffULL;
}

std::optional<std::chrono::seconds> SipText::retryAfter(int status, const QByteArray& value)
{
    // RFC 3261 20.33: the statuses that may say when to come back.
    static constexpr int allowed[] = {404, 413, 480, 486, 500, 503, 600, 603};
    if (std::find(std::begin(allowed), std::end(allowed), status) == std::end(allowed))
        return std::nullopt;
    const QByteArray text = value.trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // delta-seconds, then maybe a comment and parameters.
    if (digits == 0 || (digits < text.size() && !QByteArrayView(" \t(;").contains(text[digits])))
        return std::nullopt;
    constexpr std::chrono::seconds longest = std::chrono::hours(24);
    bool ok = false;
    const qulonglong seconds = text.left(std::min<qsizetype>(digits, 10)).toULongLong(&ok);
    // More than ten digits, or any value above 86400, is capped at a day instead of being
    // rejected.
    if (!ok || digits > 10 || seconds > qulonglong(longest.count()))
        return longest;
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

} // namespace kq::core
