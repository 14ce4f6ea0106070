#include "core/SipStreamReader.h"

#include "core/Libre.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kq::core {

namespace {

// A header section larger than this never ends: libre gives up at the same size.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxStartLine = 8 * 1024;
// RFC 3261 sets no limit to a method's length; one this long is not a method.
constexpr qsizetype kMaxMethod = 256;
const QByteArray kVersion = QByteArrayLiteral("SIP/2.0");

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("-.!%*_+`'~", c) != nullptr);
}

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isControl(char c)
{
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
}

bool hasControl(const QByteArray& text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

// A method as it may arrive: token characters, maybe with control characters among them (a
// request with such a method is answered 400 once complete), starting with a token character.
bool methodLike(const QByteArray& word)
{
    if (word.isEmpty() || !isTokenChar(word[0]))
        return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return isTokenChar(c) || (isControl(c) && c != '\r' && c != '\n');
    });
}

// Where a start line begins in a complete line: 0 when it is one, further in when bytes that
// start no message came before it (what was left of something else, without a line end), -1
// when there is none. A request is a method, a URI and the SIP version, the last three words;
// a response begins with the SIP version and a status.
qsizetype messageStart(const QByteArray& line)
{
    if (line.startsWith("SIP/"))
        return 0;
    QList<qsizetype> words; // where each word begins
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != ' ' && (i == 0 || line[i - 1] == ' '))
            words << i;
    }
    if (words.size() >= 3 && line.mid(words.last()).startsWith("SIP/")) {
        // Bytes that no method begins with (a stray CR, binary) may come right before it.
        qsizetype method = words[words.size() - 3];
        const qsizetype end = line.indexOf(' ', method);
        while (method < end && !isTokenChar(line[method]))
            ++method;
        if (methodLike(line.mid(method, end - method)))
            return method;
    }
    for (qsizetype at = line.indexOf(kVersion + ' ', 1); at > 0;
         at = line.indexOf(kVersion + ' ', at + 1)) {
        const QByteArray status = line.mid(at + kVersion.size() + 1, 4);
        if (isDigits(status.left(3)) && (status.size() == 3 || status[3] == ' '))
            return at;
    }
    return -1;
}

// Whether a line is a header line (a name, then the colon), as the line after a start line is.
bool headerLike(const QByteArray& line)
{
    qsizetype i = 0;
    while (i < line.size() && isTokenChar(line[i]))
        ++i;
    if (i == 0)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == ':';
}

bool validStartLine(const QByteArray& line, bool request)
{
    if (!request) {
        // SIP/2.0 SP 3DIGIT SP reason
        return line.startsWith(kVersion + ' ') && line.size() >= 11 && isDigits(line.mid(8, 3)) &&
               (line.size() == 11 || line[11] == ' ');
    }
    const QList<QByteArray> parts = line.split(' ');
    return parts.size() == 3 && isToken(parts[0]) && !parts[1].isEmpty() && parts[2] == kVersion;
}

struct Header {
    QByteArray name; // lower case, compact forms spelled out
    QByteArray value;
};

QList<Header> headers(const QByteArray& head)
{
    QList<Header> found;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line[0] == ' ' || line[0] == '\t') { // folded onto the line before
            if (!found.isEmpty())
                found.last().value += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray name = line.left(colon).trimmed().toLower();
        static const QList<QPair<QByteArray, QByteArray>> compact = {
            {"v", "via"}, {"f", "from"}, {"t", "to"}, {"i", "call-id"}, {"l", "content-length"}};
        for (const auto& [shortName, longName] : compact) {
            if (name == shortName)
                name = longName;
        }
        found.append({name, line.mid(colon + 1).trimmed()});
    }
    return found;
}

QByteArray firstValue(const QList<Header>& list, const char* name)
{
    for (const Header& h : list) {
        if (h.name == name)
            return h.value;
    }
    return {};
}

enum class Length { Missing, Given, Broken };

// The one Content-Length of the head; Broken when it is not a number, is out of range or
// several disagree.
Length contentLength(const QList<Header>& list, std::uint64_t* value)
{
    Length state = Length::Missing;
    for (const Header& h : list) {
        if (h.name != "content-length")
            continue;
        if (!isDigits(h.value) || h.value.size() > 19)
            return Length::Broken;
        const std::uint64_t v = h.value.toULongLong();
        if (state == Length::Given && v != *value)
            return Length::Broken;
        *value = v;
        state = Length::Given;
    }
    return state;
}

QByteArray pl(const struct pl& p)
{
    return p.p ? QByteArray(p.p, static_cast<qsizetype>(p.l)) : QByteArray();
}

QByteArray scheme(const QByteArray& uri)
{
    const qsizetype colon = uri.indexOf(':');
    return colon < 0 ? QByteArray() : uri.left(colon).trimmed().toLower();
}

// The scheme of the URI in a From or To value: "name" <uri>;params, or uri;params.
QByteArray addressScheme(const QByteArray& value)
{
    const qsizetype open = value.indexOf('<');
    return scheme(open < 0 ? value : value.mid(open + 1));
}

// The status for a request with a URI it cannot be answered for in kind (416), or 0.
int judgeSchemes(const QByteArray& line, const QList<Header>& list, QString* why)
{
    const QByteArray target = scheme(line.split(' ').value(1));
    if (target != "sip" && target != "sips") {
        *why = QStringLiteral("request URI scheme \"%1\"").arg(QString::fromLatin1(target));
        return 416;
    }
    // tel: comes from gateways; anything else names nobody a call could go back to.
    for (const char* name : {"from", "to"}) {
        const QByteArray value = firstValue(list, name);
        const QByteArray s = addressScheme(value);
        if (!value.isEmpty() && !s.isEmpty() && s != "sip" && s != "sips" && s != "tel") {
            *why = QStringLiteral("%1 URI scheme \"%2\"")
                       .arg(QString::fromLatin1(name), QString::fromLatin1(s));
            return 416;
        }
    }
    return 0;
}

// Why a request that libre parsed is left out, with the status to answer it: 0 when it is fine.
int judgeRequest(const struct sip_msg* msg, const QList<Header>& list, QString* why)
{
    const QByteArray cseq = firstValue(list, "cseq").simplified();
    const QList<QByteArray> cseqParts = cseq.split(' ');
    if (cseqParts.size() != 2 || !SipText::cseqInRange(cseqParts[0]) ||
        cseqParts[1] != pl(msg->met)) {
        *why = QStringLiteral("CSeq \"%1\"").arg(QString::fromLatin1(cseq));
        return 400;
    }
    if (!pl(msg->via.branch).startsWith("z9hG4bK")) {
        // RFC 2543 requests: transactions are matched by the branch alone here.
        *why = QStringLiteral("no branch in Via");
        return 400;
    }
    if (pl(msg->callid).isEmpty() || pl(msg->from.auri).isEmpty() || pl(msg->to.auri).isEmpty()) {
        *why = QStringLiteral("From, To or Call-ID missing");
        return 400;
    }
    return 0;
}

bool judgeResponse(const struct sip_msg* msg, const QList<Header>& list)
{
    // A number out of range answers no request of ours, whatever libre would read into it.
    const QList<QByteArray> cseq = firstValue(list, "cseq").simplified().split(' ');
    return cseq.size() == 2 && SipText::cseqInRange(cseq[0]) && isToken(cseq[1]) &&
           !pl(msg->callid).isEmpty() && !pl(msg->via.sentby).isEmpty();
}

} // namespace

SipStreamReader::Output SipStreamReader::read(const char* data, std::size_t size)
{
    Output out;
    if (m_broken) {
        out.fault = QStringLiteral("the stream was given up");
        return out;
    }
    m_buffer.append(data, static_cast<qsizetype>(size));
    while (!m_buffer.isEmpty()) {
        if (m_skip > 0) {
            const auto n = static_cast<qsizetype>(
                std::min<std::uint64_t>(m_skip, static_cast<std::uint64_t>(m_buffer.size())));
            m_buffer.remove(0, n);
            m_skip -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (m_headSize == 0 && !readHead(out))
            break;
        if (m_headSize == 0)
            continue; // refused for its size: its body is skipped
        const qsizetype total = m_headSize + static_cast<qsizetype>(m_length);
        if (m_buffer.size() < total)
            break; // the body is still on its way
        const QByteArray message = m_buffer.left(total);
        m_buffer.remove(0, total);
        const qsizetype headSize = std::exchange(m_headSize, 0);
        take(message, headSize, m_lengthGiven, out);
    }
    if (!out.fault.isEmpty()) {
        m_broken = true;
        m_buffer.clear();
    }
    return out;
}

bool SipStreamReader::readHead(Output& out)
{
    // Keepalives between messages (RFC 5626) go on to libre, which answers a ping.
    if (m_buffer.startsWith("\r\n")) {
        out.messages += "\r\n";
        ++out.heard;
        ++out.crlfs;
        m_buffer.remove(0, 2);
        return true;
    }
    if (m_buffer == "\r")
        return false;
    const qsizetype lineEnd = m_buffer.indexOf("\r\n");
    if (lineEnd < 0 || lineEnd > kMaxStartLine) {
        if (m_buffer.size() > kMaxStartLine)
            out.fault = QStringLiteral("no SIP message starts here");
        return false;
    }
    // A message starts with a start line followed by a header line. Anything else between
    // messages (what is left of one whose body ran past its Content-Length, the body of one
    // without, a line that only looks like a start line, a stray CR, binary bytes) is skipped
    // up to the next such start (RFC 3261 18.3), also inside a line, so that the message
    // after it is read for itself; only so much of it.
    const QByteArray line = m_buffer.left(lineEnd);
    const qsizetype start = messageStart(line);
    if (start >= 0) {
        const qsizetype nextEnd = m_buffer.indexOf("\r\n", lineEnd + 2);
        if (nextEnd < 0) {
            if (m_buffer.size() > kMaxHead)
                out.fault = QStringLiteral("a header section beyond 64 KB");
            return false; // the line after it is still on its way
        }
        if (!headerLike(m_buffer.mid(lineEnd + 2, nextEnd - lineEnd - 2)))
            return skip(lineEnd + 2, QStringLiteral("skipped a line that only looks like a start"),
                        out);
        if (start > 0)
            return skip(start, QStringLiteral("skipped bytes before a message start"), out);
    } else {
        return skip(lineEnd + 2, QStringLiteral("skipped a line that starts no message"), out);
    }
    // Only the bytes that came since the last look can complete the head.
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, m_scanned - 3));
    if (headEnd < 0) {
        m_scanned = m_buffer.size();
        if (m_buffer.size() > kMaxHead)
            out.fault = QStringLiteral("a header section beyond 64 KB");
        return false;
    }
    m_scanned = 0;
    m_skipped = 0;
    const qsizetype headSize = headEnd + 4;
    const QList<Header> list = headers(m_buffer.left(headSize));
    m_length = 0;
    const Length given = contentLength(list, &m_length);
    if (given == Length::Broken || m_length > kMaxSkipped) {
        out.fault = QStringLiteral("Content-Length \"%1\"")
                        .arg(QString::fromLatin1(firstValue(list, "content-length")));
        return false;
    }
    if (static_cast<std::uint64_t>(headSize) + m_length > kMaxMessage) {
        const QByteArray head = m_buffer.left(headSize);
        const QString why = QStringLiteral("%1 bytes").arg(headSize + qsizetype(m_length));
        if (head.startsWith(kVersion))
            out.notes << QStringLiteral("dropped a response of %1").arg(why);
        else
            refuse(head, 413, "Request Entity Too Large", why, out);
        m_buffer.remove(0, headSize);
        m_skip = m_length;
        ++out.heard;
        return true;
    }
    m_headSize = headSize;
    m_lengthGiven = given == Length::Given;
    return true;
}

bool SipStreamReader::skip(qsizetype size, const QString& note, Output& out)
{
    m_skipped += size;
    m_buffer.remove(0, size);
    m_scanned = 0;
    if (m_skipped > kMaxHead) {
        out.fault = QStringLiteral("64 KB of text and no message start");
        return false;
    }
    out.notes << note;
    return true;
}

void SipStreamReader::take(QByteArray message, qsizetype headSize, bool lengthGiven, Output& out)
{
    ++out.heard;
    const bool request = !message.startsWith(kVersion);
    if (request) {
        // Bytes without a line end glued onto the method: the CSeq names the method it ends in.
        const QByteArray method = message.left(message.indexOf(' '));
        const QByteArray named =
            firstValue(headers(message.left(headSize)), "cseq").simplified().split(' ').value(1);
        if (isToken(named) && method.size() > named.size() && method.endsWith(named)) {
            const qsizetype junk = method.size() - named.size();
            message.remove(0, junk);
            headSize -= junk;
            out.notes << QStringLiteral("skipped bytes before a message start");
        }
    }
    const QByteArray head = message.left(headSize);
    auto leaveOut = [&](int status, const QString& why) {
        if (!request)
            out.notes << QStringLiteral("dropped a response: %1").arg(why);
        else if (status == 416)
            refuse(head, status, "Unsupported URI Scheme", why, out);
        else
            refuse(head, status, "Bad Request", why, out);
    };
    const QByteArray line = message.left(message.indexOf("\r\n"));
    if (!validStartLine(line, request) || hasControl(line)) {
        leaveOut(400, QStringLiteral("malformed start line"));
        return;
    }
    if (!lengthGiven) {
        leaveOut(400, QStringLiteral("no Content-Length"));
        return;
    }
    const QList<Header> list = headers(head);
    QString why;
    // Before libre's parser, which refuses some schemes it does not know.
    if (request && judgeSchemes(line, list, &why)) {
        leaveOut(416, why);
        return;
    }
    struct mbuf* mb = mbuf_alloc(static_cast<std::size_t>(message.size()));
    if (!mb)
        return;
    mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(message.constData()),
                   static_cast<std::size_t>(message.size()));
    mb->pos = 0;
    struct sip_msg* msg = nullptr;
    const int err = sip_msg_decode(&msg, mb);
    mem_deref(mb);
    if (err || !msg) {
        leaveOut(400, QStringLiteral("cannot be parsed"));
        return;
    }
    int status = 0;
    if (request)
        status = judgeRequest(msg, list, &why);
    else if (!judgeResponse(msg, list))
        status = 400, why = QStringLiteral("CSeq, Call-ID or Via missing");
    mem_deref(msg);
    if (status) {
        leaveOut(status, why);
        return;
    }
    out.messages += message;
}

void SipStreamReader::refuse(const QByteArray& head, int status, const char* reason,
                             const QString& why, Output& out)
{
    const QList<Header> list = headers(head);
    const QByteArray method = head.left(head.indexOf(' '));
    const QByteArray callId = firstValue(list, "call-id");
    const QByteArray cseq = firstValue(list, "cseq");
    QByteArray vias;
    for (const Header& h : list) {
        if (h.name == "via")
            vias += "Via: " + h.value + "\r\n";
    }
    // An ACK is never answered; without these a response could not find its request.
    if (method == "ACK" || cseq.endsWith(" ACK") || vias.isEmpty() || callId.isEmpty() ||
        cseq.isEmpty()) {
        out.notes << QStringLiteral("left out a request that cannot be answered: %1").arg(why);
        return;
    }
    QByteArray to = firstValue(list, "to");
    if (!to.isEmpty() && !to.toLower().contains(";tag="))
        to += ";tag=" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray answer = "SIP/2.0 " + QByteArray::number(status) + ' ' + reason + "\r\n" + vias;
    const QByteArray from = firstValue(list, "from");
    if (!from.isEmpty())
        answer += "From: " + from + "\r\n";
    if (!to.isEmpty())
        answer += "To: " + to + "\r\n";
    answer += "Call-ID: " + callId + "\r\nCSeq: " + cseq + "\r\nContent-Length: 0\r\n\r\n";
    out.answers << answer;
    out.notes << QStringLiteral("answered %1 to a request: %2").arg(status).arg(why);
}

} // namespace kq::core
