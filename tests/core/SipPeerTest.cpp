#include "CoreEvents.h"

#include "core/UserAgent.h"

#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using kq::core::RegistrationState;
using kq::core::UserAgent;
using Kind = RegistrationState::Kind;
using namespace std::chrono_literals;

namespace {

// A SIP edge of the test's own on loopback TCP: it grants every REGISTER for a few seconds,
// records the responses the client sends, and writes whatever the test gives it down the
// newest connection. It runs on a thread of its own, since the test waits on the core.
class ScriptedEdge {
public:
    explicit ScriptedEdge(int expires) : m_expires(expires)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedEdge()
    {
        m_stop = true;
        m_thread.join();
        for (const auto& c : m_connections)
            ::close(c.fd);
        ::close(m_listen);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    void send(const QByteArray& data)
    {
        std::lock_guard lock(m_mutex);
        if (!m_connections.empty())
            ::send(m_connections.back().fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
    }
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
        int fd;
        QByteArray buffer;
        bool closed = false; // by the client
    };

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            {
                std::lock_guard lock(m_mutex);
                for (const auto& c : m_connections) {
                    if (!c.closed)
                        fds.push_back({c.fd, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                std::lock_guard lock(m_mutex);
                m_connections.push_back({fd, {}});
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char chunk[4096];
                const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
                std::lock_guard lock(m_mutex);
                for (auto& c : m_connections) {
                    if (c.fd != fds[i].fd)
                        continue;
                    if (n <= 0) {
                        c.closed = true;
                        continue;
                    }
                    c.buffer.append(chunk, n);
                    take(c);
                }
            }
        }
    }

    // Handles each complete message in the connection's buffer; m_mutex held.
    void take(Connection& c)
    {
        for (;;) {
            while (c.buffer.startsWith("\r\n"))
                c.buffer.remove(0, 2);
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
        const QByteArray reply = "SIP/2.0 200 OK\r\n" + echoed + "Content-Length: 0\r\n\r\n";
        ::send(c.fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    const int m_expires;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    std::atomic<int> m_registers{0};
    QList<QByteArray> m_responses;
    QList<QByteArray> m_registerHeads;
    std::vector<int> m_registerConnections; // per REGISTER, the index of its connection
    QByteArray m_contact;
};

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
    Kept,    // the connection stays and is heard
    Closed,  // closed at once, registered again on a new one
    Stalled, // given up when a REGISTER goes unanswered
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
    void cleanup() { UserAgent::setTiming({}); }

    // Each message is answered where it can be, and the registration goes on: over the same
    // connection when the message was complete (a plain request is answered after it and the
    // binding refreshed on it), over a new one at once when the stream cannot be framed any
    // more. Only a body that never comes leaves the connection to the unanswered REGISTER.
    void registrationOutlivesBadTraffic_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("rest");   // sent next, completing the message
        QTest::addColumn<QByteArray>("callId"); // of the answer awaited; empty: none
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<Outcome>("outcome");
        const QByteArray to = "To: <sip:alice@127.0.0.1>\r\n";
        QTest::newRow("two spaces around the request URI")
            << request("INVITE  sip:alice@127.0.0.1  SIP/2.0", "bad-1", 1, "INVITE", to, {})
            << QByteArray() << QByteArray("bad-1") << QByteArray("400") << Outcome::Kept;
        QTest::newRow("status that is not a number")
            << QByteArray("SIP/2.0 abc\r\nContent-Length: 0\r\n\r\n") << QByteArray()
            << QByteArray() << QByteArray() << Outcome::Kept;
        const auto longer = [](QByteArray message) {
            return message.replace("Content-Length: 2\r\n", "Content-Length: 5000\r\n");
        };
        QTest::newRow("length beyond the body, the rest comes later")
            << longer(request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "bad-2", 1, "MESSAGE",
                              to + "Content-Type: text/plain\r\n", "hi"))
            << QByteArray(4998, 'x') << QByteArray("bad-2") << QByteArray() << Outcome::Kept;
        QTest::newRow("length beyond the body, the rest never comes")
            << longer(request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "bad-3", 1, "MESSAGE",
                              to + "Content-Type: text/plain\r\n", "hi"))
            << QByteArray() << QByteArray() << QByteArray() << Outcome::Stalled;
        QTest::newRow("two lengths")
            << request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "bad-4", 1, "MESSAGE",
                       to + "Content-Length: 5000\r\n", "hi")
            << QByteArray() << QByteArray() << QByteArray() << Outcome::Closed;
        QTest::newRow("negative length")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: -5\r\n\r\n")
            << QByteArray() << QByteArray() << QByteArray() << Outcome::Closed;
        QTest::newRow("length that is not a number")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: ten\r\n\r\n")
            << QByteArray() << QByteArray() << QByteArray() << Outcome::Closed;
        QTest::newRow("length beyond 64 bits")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                          "Content-Length: 99999999999999999999999\r\n\r\n")
            << QByteArray() << QByteArray() << QByteArray() << Outcome::Closed;
        QTest::newRow("4 KB of random bytes")
            << randomBytes(4096) << QByteArray() << QByteArray() << QByteArray() << Outcome::Closed;
        // Complete but unusual: what a proxy may relay from anybody.
        QTest::newRow("SDP over 64 KB")
            << request("INVITE sip:alice@127.0.0.1 SIP/2.0", "odd-1", 1, "INVITE",
                       to + "Contact: <sip:bob@127.0.0.1;transport=tcp>\r\n"
                            "Content-Type: application/sdp\r\n",
                       sdp(66 * 1024))
            << QByteArray() << QByteArray("odd-1") << QByteArray("413") << Outcome::Kept;
        QTest::newRow("100 KB message body")
            << request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", "odd-2", 1, "MESSAGE",
                       to + "Content-Type: text/plain\r\n", QByteArray(100 * 1024, 'x'))
            << QByteArray() << QByteArray("odd-2") << QByteArray("413") << Outcome::Kept;
        QTest::newRow("From without an address")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-odd-3\r\n"
                          "From: ;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: odd-3\r\n"
                          "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n")
            << QByteArray() << QByteArray("odd-3") << QByteArray("400") << Outcome::Kept;
        QTest::newRow("CSeq without a number")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-odd-4\r\n"
                          "From: <sip:bob@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                          "Call-ID: odd-4\r\nCSeq: INVITE\r\nMax-Forwards: 70\r\n"
                          "Content-Length: 0\r\n\r\n")
            << QByteArray() << QByteArray("odd-4") << QByteArray("400") << Outcome::Kept;
        QTest::newRow("non-SIP URI in From")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-odd-5\r\n"
                          "From: <mailto:bob@example.invalid>;tag=1\r\n"
                          "To: <sip:alice@127.0.0.1>\r\nCall-ID: odd-5\r\n"
                          "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n")
            << QByteArray() << QByteArray("odd-5") << QByteArray("416") << Outcome::Kept;
        QTest::newRow("non-SIP URI in To")
            << request("INVITE sip:alice@127.0.0.1 SIP/2.0", "odd-6", 1, "INVITE",
                       "To: <http://example.invalid/alice>\r\n"
                       "Contact: <sip:bob@127.0.0.1;transport=tcp>\r\n",
                       {})
            << QByteArray() << QByteArray("odd-6") << QByteArray("416") << Outcome::Kept;
        // RFC 2543 had no branch in Via, no Max-Forwards, no tags and bare URIs.
        const QByteArray old = sdp(0);
        QTest::newRow("RFC 2543 INVITE")
            << QByteArray("INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/TCP 127.0.0.1\r\n"
                          "From: <sip:+13035551111@127.0.0.1;user=phone>\r\n"
                          "To: sip:alice@127.0.0.1\r\nCall-ID: odd-7\r\nCSeq: 56 INVITE\r\n"
                          "Content-Type: application/sdp\r\nContent-Length: " +
                          QByteArray::number(old.size()) + "\r\n\r\n" + old)
            << QByteArray() << QByteArray("odd-7") << QByteArray("400") << Outcome::Kept;
    }
    void registrationOutlivesBadTraffic()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, rest);
        QFETCH(QByteArray, callId);
        QFETCH(QByteArray, status);
        QFETCH(Outcome, outcome);
        UserAgent::Timing timing;
        // Limits far beyond the waits below, but for a stalled connection: only that one may be
        // given up for a REGISTER gone unanswered, and otherwise only a new registration at
        // once comes in time.
        const bool stalls = outcome == Outcome::Stalled;
        timing.registerAnswer = stalls ? 1s : 60s;
        timing.retryFirst = stalls ? 200ms : 60s;
        timing.retryMax = timing.retryFirst;
        UserAgent::setTiming(timing);
        ScriptedEdge edge(2); // refreshed every 1.8 s
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = UserAgent::create(
            {edge.server(), {}, "alice", "x", false, std::nullopt, false}, events);
        agent->start();
        QVERIFY(events->waitRegistration(Kind::Registered) >= 0);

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

    // After a network change the binding of the old connection is removed in the REGISTER
    // of the new one, not left at the registrar until it expires.
    void networkChangeRemovesTheOldBinding()
    {
        ScriptedEdge edge(600);
        auto events = std::make_shared<RecordingDelegate>();
        auto agent = UserAgent::create(
            {edge.server(), {}, "alice", "x", false, std::nullopt, false}, events);
        agent->start();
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

    // A re-INVITE without a description is answered with ours, not refused.
    void reinviteWithoutOffer()
    {
        ScriptedEdge edge(600);
        auto events = std::make_shared<RecordingDelegate>();
        events->onIncoming = [](std::shared_ptr<kq::core::Call> c) { c->answer(); };
        auto agent = UserAgent::create(
            {edge.server(), {}, "alice", "x", false, std::nullopt, false}, events);
        agent->start();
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
