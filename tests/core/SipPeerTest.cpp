#include "CoreEvents.h"

#include "core/LibreClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using kq::core::LibreClient;
using kq::core::RegistrationState;
using Kind = RegistrationState::Kind;
using namespace std::chrono_literals;

namespace {

// A SIP edge of the test's own on loopback TCP, or TLS with the given certificate and key
// files: it grants every REGISTER for a few seconds, answers keep-alive pings, records the
// responses the client sends, and writes whatever the test gives it down the newest connection. It
// runs on a thread of its own, since the test waits on the core; all socket and TLS work happens
// there.
class ScriptedEdge {
public:
    explicit ScriptedEdge(int expires, const QStringList& tls = {}) : m_expires(expires)
    {
        if (!tls.isEmpty()) {
            m_tls = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(m_tls, qPrintable(tls[0]), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(m_tls, qPrintable(tls[1]), SSL_FILETYPE_PEM);
        }
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        if (::pipe2(m_wake, O_NONBLOCK) != 0)
            qFatal("no pipe");
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedEdge()
    {
        m_stop = true;
        m_thread.join();
        for (const auto& c : m_connections) {
            SSL_free(c.ssl);
            ::close(c.fd);
        }
        SSL_CTX_free(m_tls);
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    void send(const QByteArray& data)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_connections.empty())
                m_connections.back().outbox += data;
        }
        [[maybe_unused]] const auto n = ::write(m_wake[1], "x", 1);
    }
    // The newest connection goes deaf: what comes over it is read and ignored.
    void deafen()
    {
        std::lock_guard lock(m_mutex);
        if (!m_connections.empty())
            m_connections.back().deaf = true;
    }
    // Pings are read and not answered, as by a server that does not know RFC 5626.
    void ignorePings() { m_ignorePings = true; }
    int pongs() const { return m_pongs; }
    int connections() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_connections.size());
    }
    // Whether the client closed the connection at this index.
    bool closed(int at) const
    {
        std::lock_guard lock(m_mutex);
        return at < int(m_connections.size()) && m_connections[size_t(at)].closed;
    }
    // REGISTERs answered on the connection at this index.
    int registersOn(int at) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count(m_registerConnections.begin(), m_registerConnections.end(), at));
    }
    // The client's response whose Call-ID is `callId`, or empty.
    QByteArray responseTo(const QByteArray& callId) const
    {
        std::lock_guard lock(m_mutex);
        for (const QByteArray& r : m_responses) {
            if (r.contains("\r\nCall-ID: " + callId + "\r\n") && !r.startsWith("SIP/2.0 1"))
                return r;
        }
        return {};
    }
    int registers() const { return m_registers; }
    // Complete responses from the client, in order.
    QList<QByteArray> responses() const
    {
        std::lock_guard lock(m_mutex);
        return m_responses;
    }
    // The REGISTER requests received, headers only.
    QList<QByteArray> registerHeads() const
    {
        std::lock_guard lock(m_mutex);
        return m_registerHeads;
    }
    // The Contact the client registered last.
    QByteArray contact() const
    {
        std::lock_guard lock(m_mutex);
        return m_contact;
    }

private:
    struct Connection {
        int fd = -1;
        SSL* ssl = nullptr;
        QByteArray buffer;
        QByteArray outbox;
        bool closed = false; // by the client
        bool deaf = false;
    };

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            {
                std::lock_guard lock(m_mutex);
                for (const auto& c : m_connections) {
                    if (!c.closed)
                        fds.push_back(
                            {c.fd, short(POLLIN | (c.outbox.isEmpty() ? 0 : POLLOUT)), 0});
                }
            }
            ::poll(fds.data(), fds.size(), 50);
            char drained[64];
            while (::read(m_wake[0], drained, sizeof drained) > 0) {
            }
            std::lock_guard lock(m_mutex);
            if (fds[0].revents & POLLIN) {
                Connection c;
                c.fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK);
                if (m_tls) {
                    c.ssl = SSL_new(m_tls);
                    SSL_set_fd(c.ssl, c.fd);
                    SSL_set_mode(c.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE |
                                            SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
                    SSL_set_accept_state(c.ssl);
                }
                m_connections.push_back(c);
            }
            for (auto& c : m_connections) {
                if (!c.closed)
                    pump(c);
            }
        }
    }

    // Reads what is there, handles it, writes what it can; non-blocking. m_mutex held.
    void pump(Connection& c)
    {
        char chunk[16384];
        for (;;) {
            const int n = c.ssl ? SSL_read(c.ssl, chunk, sizeof chunk)
                                : int(::recv(c.fd, chunk, sizeof chunk, 0));
            if (n > 0) {
                c.buffer.append(chunk, n);
                continue;
            }
            const int error = c.ssl ? SSL_get_error(c.ssl, n) : 0;
            const bool later = c.ssl ? error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE
                                     : n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            c.closed = !later;
            break;
        }
        take(c);
        while (!c.closed && !c.outbox.isEmpty()) {
            const int n = c.ssl ? SSL_write(c.ssl, c.outbox.constData(), int(c.outbox.size()))
                                : int(::send(c.fd, c.outbox.constData(), size_t(c.outbox.size()),
                                             MSG_NOSIGNAL));
            if (n <= 0)
                break;
            c.outbox.remove(0, n);
        }
    }

    // Handles each complete message in the connection's buffer; m_mutex held.
    void take(Connection& c)
    {
        if (c.deaf)
            c.buffer.clear();
        for (;;) {
            while (c.buffer.startsWith("\r\n")) {
                // A ping (double CRLF) is answered with a pong (one CRLF), as RFC 5626 asks.
                const bool ping = c.buffer.startsWith("\r\n\r\n");
                c.buffer.remove(0, ping ? 4 : 2);
                if (ping && !m_ignorePings) {
                    c.outbox += "\r\n";
                    ++m_pongs;
                }
            }
            const qsizetype end = c.buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = c.buffer.left(end + 2);
            static const QRegularExpression length(
                QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
            const auto m = length.match(QString::fromLatin1(head));
            const qsizetype body = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            if (c.buffer.size() < end + 4 + body)
                return;
            const QByteArray message = c.buffer.left(end + 4 + body);
            c.buffer.remove(0, end + 4 + body);
            if (message.startsWith("SIP/2.0 "))
                m_responses << message;
            else if (message.startsWith("REGISTER "))
                answerRegister(c, head);
        }
    }

    void answerRegister(Connection& c, const QByteArray& head)
    {
        QByteArray echoed;
        for (const QByteArray& raw : head.split('\n')) {
            const QByteArray line = raw.trimmed();
            for (const char* name : {"Via:", "From:", "Call-ID:", "CSeq:"}) {
                if (line.startsWith(name))
                    echoed += line + "\r\n";
            }
            if (line.startsWith("To:"))
                echoed += line + ";tag=edge\r\n";
            if (line.startsWith("Contact:")) {
                QString contact = QString::fromLatin1(line);
                contact.replace(QRegularExpression(QStringLiteral("expires=\\d+")),
                                QStringLiteral("expires=%1").arg(m_expires));
                echoed += contact.toLatin1() + "\r\n";
                const qsizetype open = line.indexOf('<');
                if (!line.endsWith("expires=0"))
                    m_contact = line.mid(open + 1, line.indexOf('>') - open - 1);
            }
        }
        m_registerHeads << head;
        m_registerConnections.push_back(int(&c - m_connections.data()));
        ++m_registers;
        c.outbox += "SIP/2.0 200 OK\r\n" + echoed + "Content-Length: 0\r\n\r\n";
    }

    const int m_expires;
    SSL_CTX* m_tls = nullptr;
    int m_listen = -1;
    int m_wake[2] = {-1, -1}; // written to when the test queues something to send
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    std::atomic<int> m_registers{0};
    std::atomic<int> m_pongs{0};
    std::atomic<bool> m_ignorePings{false};
    QList<QByteArray> m_responses;
    QList<QByteArray> m_registerHeads;
    std::vector<int> m_registerConnections; // per REGISTER, the index of its connection
    QByteArray m_contact;
};

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray randomBytes(int n)
{
    std::mt19937 generator(34);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(generator() & 0xff);
    return bytes;
}

// A session description of at least `size` bytes.
QByteArray sdp(int size)
{
    QByteArray text = "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                      "m=audio 40000 RTP/AVP 0\r\na=sendrecv\r\n";
    while (text.size() < size)
        text += "a=x-filler:" + QByteArray(100, 'f') + "\r\n";
    return text;
}

enum class Outcome {
    Kept,   // the connection stays and is heard
    Closed, // closed at once (or once it stays deaf too long), registered again on a new one
};

// A request of the edge to the client, with the usual headers and `extra` ones.
QByteArray request(const QByteArray& startLine, const QByteArray& callId, int cseq,
                   const QByteArray& method, const QByteArray& extra, const QByteArray& body)
{
    return startLine + "\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-" + callId + '-' +
           QByteArray::number(cseq) +
           "\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=bob\r\n"
           "Call-ID: " +
           callId + "\r\nCSeq: " + QByteArray::number(cseq) + ' ' + method + "\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

// Unusual and malformed traffic down the registered connection.
class SipPeerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A self-signed certificate for 127.0.0.1, which the client is told to trust.
        const QString cert = m_dir.filePath(QStringLiteral("edge.pem"));
        const QString key = m_dir.filePath(QStringLiteral("edge.key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                       "/CN=edge", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                       cert});
        if (openssl.waitForFinished(60000) && openssl.exitCode() == 0)
            m_certificate = {cert, key};
    }
    void cleanup() { m_settings = {}; }

    // Each message is answered where it can be, and the registration goes on: over the same
    // connection when the message was complete (a plain request is answered after it and the
    // binding refreshed on it), over a new one at once when the stream cannot be framed any
    // more, or soon when part of a message stays incomplete or the edge stops answering
    // keep-alive pings (it goes deaf after the message).
    void registrationOutlivesBadTraffic_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("rest");   // sent next, completing the message
        QTest::addColumn<QByteArray>("callId"); // of the answer awaited; empty: none
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("deaf");
        // Over TLS the same reader sits above the decryption: one row of each kind there too.
        const QList<QByteArray> tlsToo = {"From without an address",
                                          "100 KB message body",
                                          "4 KB of random bytes",
                                          "edge stops answering",
                                          "junk without a line end, then a request",
                                          "binary bytes, then a request",
                                          "control character inside the method"};
        const auto row = [&](const char* name, const QByteArray& message, const QByteArray& rest,
                             const QByteArray& callId, const QByteArray& status, Outcome outcome,
                             bool deaf = false) {
            QTest::newRow(name) << message << rest << callId << status << outcome << false << deaf;
            if (tlsToo.contains(name))
                QTest::addRow("tls: %s", name)
                    << message << rest << callId << status << outcome << true << deaf;
        };
        const QByteArray to = "To: <sip:alice@127.0.0.1>\r\n";
        row("two spaces around the request URI",
            request("INVITE  sip:alice@127.0.0.1  SIP/2.0", "bad-1", 1, "INVITE", to, {}),
            QByteArray(), QByteArray("bad-1"), QByteArray("400"), Outcome::Kept);
        row("status that is not a number", QByteArray("SIP/2.0 abc\r\nContent-Length: 0\r\n\r\n"),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Kept);
        const auto longer = [](QByteArray message) {
            return message.replace("Content-Length: 2\r\n", "Content-Length: 5000\r\n");
        };
        row("length beyond the body, the rest comes later",
            longer(request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "bad-2", 1, "MESSAGE",
                           to + "Content-Type: text/plain\r\n", "hi")),
            QByteArray(4998, 'x'), QByteArray("bad-2"), QByteArray(), Outcome::Kept);
        row("length beyond the body, the rest never comes",
            longer(request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "bad-3", 1, "MESSAGE",
                           to + "Content-Type: text/plain\r\n", "hi")),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Closed);
        row("lines ending in CR CR LF",
            request("OPTIONS sip:alice@127.0.0.1 SIP/2.0", "bad-5", 1, "OPTIONS", to, {})
                .replace("\r\n", "\r\r\n"),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Closed);
        row("edge stops answering", QByteArray(), QByteArray(), QByteArray(), QByteArray(),
            Outcome::Closed, true);
        row("two lengths",
            request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "bad-4", 1, "MESSAGE",
                    to + "Content-Length: 5000\r\n", "hi"),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Closed);
        row("negative length",
            QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: -5\r\n\r\n"),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Closed);
        row("length that is not a number",
            QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: ten\r\n\r\n"),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Closed);
        row("length beyond 64 bits",
            QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                       "Content-Length: 99999999999999999999999\r\n\r\n"),
            QByteArray(), QByteArray(), QByteArray(), Outcome::Closed);
        row("4 KB of random bytes", randomBytes(4096), QByteArray(), QByteArray(), QByteArray(),
            Outcome::Closed);
        // Complete but unusual: what a proxy may relay from anybody.
        row("SDP over 64 KB",
            request("INVITE sip:alice@127.0.0.1 SIP/2.0", "odd-1", 1, "INVITE",
                    to + "Contact: <sip:bob@127.0.0.1;transport=tcp>\r\n"
                         "Content-Type: application/sdp\r\n",
                    sdp(66 * 1024)),
            QByteArray(), QByteArray("odd-1"), QByteArray("413"), Outcome::Kept);
        row("100 KB message body",
            request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "odd-2", 1, "MESSAGE",
                    to + "Content-Type: text/plain\r\n", QByteArray(100 * 1024, 'x')),
            QByteArray(), QByteArray("odd-2"), QByteArray("413"), Outcome::Kept);
        row("From without an address",
            QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-odd-3\r\n"
                       "From: ;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: odd-3\r\n"
                       "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"),
            QByteArray(), QByteArray("odd-3"), QByteArray("400"), Outcome::Kept);
        row("CSeq without a number",
            QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-odd-4\r\n"
                       "From: <sip:bob@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                       "Call-ID: odd-4\r\nCSeq: INVITE\r\nMax-Forwards: 70\r\n"
                       "Content-Length: 0\r\n\r\n"),
            QByteArray(), QByteArray("odd-4"), QByteArray("400"), Outcome::Kept);
        row("non-SIP URI in From",
            QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-odd-5\r\n"
                       "From: <mailto:bob@example.invalid>;tag=1\r\n"
                       "To: <sip:alice@127.0.0.1>\r\nCall-ID: odd-5\r\n"
                       "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"),
            QByteArray(), QByteArray("odd-5"), QByteArray("416"), Outcome::Kept);
        row("non-SIP URI in To",
            request("INVITE sip:alice@127.0.0.1 SIP/2.0", "odd-6", 1, "INVITE",
                    "To: <http://example.invalid/alice>\r\n"
                    "Contact: <sip:bob@127.0.0.1;transport=tcp>\r\n",
                    {}),
            QByteArray(), QByteArray("odd-6"), QByteArray("416"), Outcome::Kept);
        // Framed wrong by the sender: the rest is skipped up to the next start line, and the
        // next request is answered for itself, not glued onto the rest.
        row("body beyond a short Content-Length",
            request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "frame-1", 1, "MESSAGE",
                    to + "Content-Type: text/plain\r\n", "hello there\r\n")
                .replace("Content-Length: 13", "Content-Length: 2"),
            QByteArray(), QByteArray("frame-1"), QByteArray(), Outcome::Kept);
        row("body without Content-Length",
            request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "frame-2", 1, "MESSAGE",
                    to + "Content-Type: text/plain\r\n", {})
                    .replace("Content-Length: 0\r\n", "") +
                "hello\r\n",
            QByteArray(), QByteArray("frame-2"), QByteArray("400"), Outcome::Kept);
        row("long method name",
            request("!interesting-Method0123456789_*+`.%indeed'~ sip:alice@127.0.0.1 SIP/2.0",
                    "frame-3", 1, "!interesting-Method0123456789_*+`.%indeed'~", to, {}),
            QByteArray(), QByteArray("frame-3"), QByteArray(), Outcome::Kept);
        row("NUL in the request URI",
            request(QByteArray("OPTIONS sip:al\0ice@127.0.0.1 SIP/2.0", 36), "frame-4", 1,
                    "OPTIONS", to, {}),
            QByteArray(), QByteArray("frame-4"), QByteArray("400"), Outcome::Kept);
        row("junk without a line end, then a request",
            "garbage \x01 without an end" +
                request("OPTIONS sip:alice@127.0.0.1 SIP/2.0", "frame-5", 1, "OPTIONS", to, {}),
            QByteArray(), QByteArray("frame-5"), QByteArray("200"), Outcome::Kept);
        // What only looks like the start of a message, a stray CR or binary bytes cost neither
        // the request behind them nor the connection.
        const auto options = [&](const QByteArray& callId) {
            return request("OPTIONS sip:alice@127.0.0.1 SIP/2.0", callId, 1, "OPTIONS", to, {});
        };
        row("a lone CR, then a request", "\r" + options("junk-1"), QByteArray(),
            QByteArray("junk-1"), QByteArray("200"), Outcome::Kept);
        row("binary bytes, then a request", QByteArray("\x00\x01\xfe\xff", 4) + options("junk-2"),
            QByteArray(), QByteArray("junk-2"), QByteArray("200"), Outcome::Kept);
        row("a request line cut short, then a request",
            "OPTIONS sip:alice@127.0.0.1 SIP/2.\r\n" + options("junk-3"), QByteArray(),
            QByteArray("junk-3"), QByteArray("200"), Outcome::Kept);
        row("a status line alone, then a request", "SIP/2.0 200\r\n" + options("junk-4"),
            QByteArray(), QByteArray("junk-4"), QByteArray("200"), Outcome::Kept);
        row("a start line without headers, then a request",
            "FOO bar SIP/2.0\r\n" + options("junk-5"), QByteArray(), QByteArray("junk-5"),
            QByteArray("200"), Outcome::Kept);
        row("control character inside the method",
            request("OPT\x01IONS sip:alice@127.0.0.1 SIP/2.0", "frame-6", 1, "OPTIONS", to, {}),
            QByteArray(), QByteArray("frame-6"), QByteArray("400"), Outcome::Kept);
        row("extension required that is not supported",
            request("OPTIONS sip:alice@127.0.0.1 SIP/2.0", "odd-8", 1, "OPTIONS",
                    to + "Require: nothing-known\r\n", {}),
            QByteArray(), QByteArray("odd-8"), QByteArray("420"), Outcome::Kept);
        // RFC 2543 had no branch in Via, no Max-Forwards, no tags and bare URIs.
        const QByteArray old = sdp(0);
        row("RFC 2543 INVITE",
            QByteArray("INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/TCP 127.0.0.1\r\n"
                       "From: <sip:+13035551111@127.0.0.1;user=phone>\r\n"
                       "To: sip:alice@127.0.0.1\r\nCall-ID: odd-7\r\nCSeq: 56 INVITE\r\n"
                       "Content-Type: application/sdp\r\nContent-Length: " +
                       QByteArray::number(old.size()) + "\r\n\r\n" + old),
            QByteArray(), QByteArray("odd-7"), QByteArray("400"), Outcome::Kept);
    }
    void registrationOutlivesBadTraffic()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, rest);
        QFETCH(QByteArray, callId);
        QFETCH(QByteArray, status);
        QFETCH(Outcome, outcome);
        QFETCH(bool, tls);
        QFETCH(bool, deaf);
        // Limits far beyond the waits below: only a new registration at once comes in time.
        m_settings.timing.registerAnswer = 60s;
        m_settings.timing.retryFirst = 60s;
        m_settings.timing.retryMax = m_settings.timing.retryFirst;
        // Pings often only where the edge goes deaf: elsewhere a pong would complete what was
        // left incomplete.
        m_settings.timing.keepAlive = deaf ? 200ms : 60s;
        m_settings.timing.keepAliveAnswer = 500ms;
        m_settings.timing.incompleteLimit = 500ms;
        QVERIFY2(!tls || !m_certificate.isEmpty(), "no certificate for TLS");
        ScriptedEdge edge(1, tls ? m_certificate : QStringList()); // refreshed every second
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = client(account(edge, tls), events);
        QVERIFY(events->waitRegistration(Kind::Registered) >= 0);
        QElapsedTimer clock;
        if (deaf) {
            // Only a server known to answer pings is judged by them.
            QTRY_VERIFY_WITH_TIMEOUT(edge.pongs() > 0, 5000);
            edge.deafen();
        }
        clock.start();

        edge.send(message);
        if (!rest.isEmpty())
            edge.send(rest);
        if (!callId.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!edge.responseTo(callId).isEmpty(), 10000);
            const QByteArray answer = edge.responseTo(callId);
            QVERIFY2(answer.startsWith("SIP/2.0 " + status), answer.constData());
        }
        int line = 0; // the connection the registration goes on over
        if (outcome != Outcome::Kept) {
            QTRY_VERIFY_WITH_TIMEOUT(edge.closed(0), 10000);
            line = 1;
            QTRY_VERIFY_WITH_TIMEOUT(edge.registersOn(line) > 0, 10000);
            qInfo("registered on a new connection %lld ms after the message", clock.elapsed());
        }
        // A plain request is answered, and the binding is refreshed twice (the second refresh
        // goes out only once the answer to the first was heard).
        const int before = edge.registersOn(line);
        edge.send(request("OPTIONS " + edge.contact() + " SIP/2.0", "probe", 1, "OPTIONS",
                          "To: <sip:alice@127.0.0.1>\r\n", {}));
        QTRY_VERIFY_WITH_TIMEOUT(!edge.responseTo("probe").isEmpty(), 5000);
        QVERIFY2(edge.responseTo("probe").startsWith("SIP/2.0 200"),
                 edge.responseTo("probe").constData());
        QTRY_VERIFY_WITH_TIMEOUT(edge.registersOn(line) >= before + 2, 10000);
        QCOMPARE(edge.connections(), line + 1);
        QVERIFY(!edge.closed(line));
        auto kinds = [&events] {
            QList<Kind> found;
            for (const auto& e : events->events()) {
                if (e.type == RecordingDelegate::Event::Type::Registration)
                    found << e.registration.kind;
            }
            return found;
        };
        // Over a kept connection the phone never stopped showing registered.
        if (outcome == Outcome::Kept)
            QCOMPARE(kinds(), (QList<Kind>{Kind::Registering, Kind::Registered}));
        else
            QTRY_COMPARE_WITH_TIMEOUT(kinds().last(), Kind::Registered, 5000);
        agent->stop();
    }

    // A server that never answers pings goes deaf on its connection (a NAT that forgot it, a
    // server that hangs): the pings cannot tell, the next refresh does. Unanswered within its
    // time, the connection is given up and the phone registers anew on a new one.
    void deafServerFoundByTheRefresh_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("tcp") << false;
        QTest::newRow("tls") << true;
    }
    void deafServerFoundByTheRefresh()
    {
        QFETCH(bool, tls);
        QVERIFY2(!tls || !m_certificate.isEmpty(), "no certificate for TLS");
        m_settings.timing.keepAlive =
            200ms; // pinged often: no answer from this server proves nothing
        m_settings.timing.keepAliveAnswer = 300ms;
        m_settings.timing.registerAnswer = 1s;
        m_settings.timing.retryFirst = 60s; // only giving the connection up at once comes in time
        m_settings.timing.retryMax = m_settings.timing.retryFirst;
        ScriptedEdge edge(2, tls ? m_certificate : QStringList()); // refreshed every 1.8 s
        edge.ignorePings();
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = client(account(edge, tls), events);
        const int registered = events->waitRegistration(Kind::Registered);
        QVERIFY(registered >= 0);
        edge.deafen();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(edge.closed(0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(edge.registersOn(1) > 0, 10000);
        QVERIFY(events->waitRegistration(Kind::Registered, registered + 1, 5000) >= 0);
        qInfo("registered on a new connection %lld ms after the server went deaf", clock.elapsed());
        QCOMPARE(edge.pongs(), 0);
        agent->stop();
    }

    // Nagle is off on the connection to the server from its first answer on, before any call
    // uses it: the first call's INVITE does not wait for the server's delayed ACK.
    void connectionWithoutNagle_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("tcp") << false;
        QTest::newRow("tls") << true;
    }
    void connectionWithoutNagle()
    {
        QFETCH(bool, tls);
        QVERIFY2(!tls || !m_certificate.isEmpty(), "no certificate for TLS");
        ScriptedEdge edge(600, tls ? m_certificate : QStringList());
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = client(account(edge, tls), events);
        QVERIFY(events->waitRegistration(Kind::Registered) >= 0);
        // This process's sockets connected to the edge: the client's (the edge's own ones
        // have the client as their peer).
        const quint16 port = edge.server().section(':', 1).toUShort();
        int connected = 0;
        int withoutNagle = 0;
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files)) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            if (::getpeername(fd.toInt(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
                peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
                continue;
            int on = 0;
            length = sizeof on;
            ::getsockopt(fd.toInt(), IPPROTO_TCP, TCP_NODELAY, &on, &length);
            ++connected;
            withoutNagle += on ? 1 : 0;
        }
        QCOMPARE(connected, 1);
        QCOMPARE(withoutNagle, 1);
        agent->stop();
    }

    // After a network change the binding of the old connection is removed in the REGISTER
    // of the new one, not left at the registrar until it expires.
    void networkChangeRemovesTheOldBinding()
    {
        ScriptedEdge edge(600);
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = client({edge.server(), {}, "alice", "x", false, std::nullopt, false}, events);
        const int registered = events->waitRegistration(Kind::Registered);
        QVERIFY(registered >= 0);
        const QByteArray old = edge.contact();
        agent->networkChanged();
        QVERIFY(events->waitRegistration(Kind::Registered, registered + 1) >= 0);
        QCOMPARE(edge.connections(), 2);
        const QByteArray head = edge.registerHeads().last();
        QVERIFY2(edge.contact() != old, head.constData());
        QVERIFY2(head.contains("Contact: <" + old + ">;expires=0"), head.constData());
        QVERIFY2(head.contains("Contact: <" + edge.contact() + ">;expires=600"), head.constData());
        agent->stop();
    }

    // A server name that was not found is looked up again as soon as the name lookup settings
    // change (a network that came up late), not after the back-off.
    void nameFoundAfterLookupChange()
    {
        ScriptedEdge edge(600);
        QTemporaryDir dir;
        const QString hosts = dir.filePath(QStringLiteral("hosts"));
        QVERIFY(writeFile(hosts, ""));
        m_settings.timing.retryFirst = 60s; // only the retry at once comes in time
        m_settings.timing.retryMax = m_settings.timing.retryFirst;
        m_settings.lookupFiles = {hosts.toLocal8Bit()};
        // Shared with the resolver, which runs on a thread of the client's.
        const auto known = std::make_shared<std::atomic<bool>>(false);
        m_settings.resolver = [known](const QString&, QString* error) {
            if (*known)
                return QStringLiteral("127.0.0.1");
            *error = QStringLiteral("not found");
            return QString();
        };
        const QString server = edge.server().replace("127.0.0.1", "pbx.test.invalid");
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = client({server, {}, "alice", "x", false, std::nullopt, false}, events);
        QVERIFY(events->waitRegistration(Kind::Failed) >= 0);
        *known = true;
        QVERIFY(writeFile(hosts, "127.0.0.1 pbx.test.invalid\n"));
        QVERIFY(events->waitRegistration(Kind::Registered, 0, 10000) >= 0);
        agent->stop();
    }

    // The server's name is looked up off the SIP thread: a lookup that hangs (a name server
    // that does not answer) holds up nothing else the core does meanwhile, and the phone
    // registers once the answer comes.
    void hangingLookupHoldsNothingUp()
    {
        ScriptedEdge edge(600);
        // Shared with the resolver, which may still be waking up when the test is over.
        struct Gate {
            std::mutex mutex;
            std::condition_variable released;
            bool open = false;
            std::atomic<int> asked{0};
        };
        const auto gate = std::make_shared<Gate>();
        m_settings.resolver = [gate](const QString&, QString*) {
            ++gate->asked;
            std::unique_lock lock(gate->mutex);
            gate->released.wait_for(lock, 30s, [&gate] { return gate->open; });
            return QStringLiteral("127.0.0.1");
        };
        const QString server = edge.server().replace("127.0.0.1", "pbx.test.invalid");
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = client({server, {}, "alice", "x", false, std::nullopt, false}, events);
        QTRY_VERIFY_WITH_TIMEOUT(gate->asked > 0, 10000);
        const bool answered = agent->diagnostics().has_value(); // the loop, while it hangs
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->released.notify_all();
        QVERIFY(answered);
        QVERIFY(events->waitRegistration(Kind::Registered) >= 0);
        agent->stop();
    }

    // A re-INVITE without a description is answered with ours, not refused.
    void reinviteWithoutOffer()
    {
        ScriptedEdge edge(600);
        auto events = std::make_shared<RecordingDelegate>();
        events->onIncoming = [](std::shared_ptr<kq::core::Call> c) { c->answer(); };
        auto agent = client({edge.server(), {}, "alice", "x", false, std::nullopt, false}, events);
        QVERIFY(events->waitRegistration(Kind::Registered) >= 0);
        const QByteArray uri = edge.contact();
        const QByteArray offer =
            "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
            "t=0 0\r\nm=audio 40000 RTP/AVP 0\r\na=sendrecv\r\n";
        edge.send(
            request("INVITE " + uri + " SIP/2.0", "reinvite-1", 1, "INVITE",
                    "To: <sip:alice@127.0.0.1>\r\nContact: <sip:bob@127.0.0.1;transport=tcp>\r\n"
                    "Content-Type: application/sdp\r\n",
                    offer));
        QTRY_VERIFY_WITH_TIMEOUT(answerTo(edge, "1 INVITE", "SIP/2.0 200").size() > 0, 10000);
        const QByteArray ok = answerTo(edge, "1 INVITE", "SIP/2.0 200");
        static const QRegularExpression toTag(QStringLiteral("(?im)^To:.*;tag=([^;\\s]+)"));
        const QByteArray tag = toTag.match(QString::fromLatin1(ok)).captured(1).toLatin1();
        QVERIFY(!tag.isEmpty());
        const QByteArray to = "To: <sip:alice@127.0.0.1>;tag=" + tag + "\r\n";
        edge.send(request("ACK " + uri + " SIP/2.0", "reinvite-1", 1, "ACK", to, {}));

        edge.send(request("INVITE " + uri + " SIP/2.0", "reinvite-1", 2, "INVITE",
                          to + "Contact: <sip:bob@127.0.0.1;transport=tcp>\r\n", {}));
        QTRY_VERIFY_WITH_TIMEOUT(!answerTo(edge, "2 INVITE", "SIP/2.0 ").isEmpty(), 10000);
        const QByteArray second = answerTo(edge, "2 INVITE", "SIP/2.0 ");
        QVERIFY2(second.startsWith("SIP/2.0 200"), second.constData());
        QVERIFY2(second.contains("m=audio") && second.contains("a=sendrecv"), second.constData());
        // The answer comes with the ACK; the call goes on.
        edge.send(request("ACK " + uri + " SIP/2.0", "reinvite-1", 2, "ACK",
                          to + "Content-Type: application/sdp\r\n", offer));
        edge.send(request("BYE " + uri + " SIP/2.0", "reinvite-1", 3, "BYE", to, {}));
        QTRY_VERIFY_WITH_TIMEOUT(!answerTo(edge, "3 BYE", "SIP/2.0 200").isEmpty(), 10000);
        agent->stop();
    }

private:
    // A client with the test's settings, started.
    std::unique_ptr<LibreClient> client(const kq::core::SipAccount& account,
                                        std::shared_ptr<RecordingDelegate> events) const
    {
        auto made = std::make_unique<LibreClient>(account, std::move(events), m_settings);
        made->start();
        return made;
    }

    // Alice at the edge, over TLS trusting its certificate, or over TCP.
    kq::core::SipAccount account(const ScriptedEdge& edge, bool tls) const
    {
        kq::core::SipAccount account{edge.server(), {}, "alice", "x", tls, std::nullopt, false};
        if (tls)
            account.tlsTrust = {m_certificate[0], QString()};
        return account;
    }

    QTemporaryDir m_dir;
    kq::core::LibreSettings m_settings; // for the next client; each test starts from the app's
    QStringList m_certificate;          // file of the certificate, file of its key

    // The client's final (or given) response to the request with this CSeq, or empty.
    static QByteArray answerTo(const ScriptedEdge& edge, const QByteArray& cseq,
                               const QByteArray& status)
    {
        for (const QByteArray& r : edge.responses()) {
            if (r.contains("CSeq: " + cseq) && r.startsWith(status) && !r.startsWith("SIP/2.0 1"))
                return r;
        }
        return {};
    }
};

QTEST_GUILESS_MAIN(SipPeerTest)
#include "SipPeerTest.moc"
