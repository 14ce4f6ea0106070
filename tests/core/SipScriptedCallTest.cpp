#include "CoreEvents.h"
#include "ScriptedSip.h"

#include "core/CoreLogging.h"
#include "core/CreateSipClient.h"
#include "core/LibreClient.h"
#include "core/SipClient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using kq::core::Call;
using kq::core::RegistrationState;
using Kind = kq::core::CallState::Kind;
using namespace std::chrono_literals;

namespace {

using scriptedSip::header;
using scriptedSip::udpSocket;

// The registrar, proxy and far end at once, over loopback UDP, scripted by the test: it grants
// every REGISTER, answers an INVITE at once with a PCMU offer of its own RTP socket, takes a
// REFER (at once or when told), and records every message the client sends, in order.
class ScriptedFarEnd {
public:
    ScriptedFarEnd()
    {
        m_sip = udpSocket(&m_sipPort);
        m_rtp = udpSocket(&m_rtpPort);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedFarEnd()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_sip);
        ::close(m_rtp);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1;transport=udp").arg(m_sipPort); }

    // Start lines of what the client sent ("REGISTER sip:...", "SIP/2.0 200 OK"), in order.
    QList<QByteArray> log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // Position in log() of the first line after `from` that starts with `start`, or -1.
    int find(const QByteArray& start, int from = 0) const
    {
        std::lock_guard lock(m_mutex);
        for (int i = from; i < m_log.size(); ++i) {
            if (m_log[i].startsWith(start))
                return i;
        }
        return -1;
    }
    bool waitFor(const QByteArray& start, int from = 0, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return find(start, from) >= 0; }, timeoutMs);
    }
    int size() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_log.size());
    }
    // The whole of the message at a position of log().
    QByteArray message(int at) const
    {
        std::lock_guard lock(m_mutex);
        return m_messages.value(at);
    }

    // The client's 200 to sendInvite() is never acknowledged.
    void withholdAck() { m_withholdAck = true; }
    // A REFER is left unanswered until answerRefer().
    void holdRefer() { m_holdRefer = true; }
    // The next OPTIONS (or, `always`, every one) is answered with this status (and the header
    // lines after it).
    void answerOptions(const QByteArray& status, bool always = false)
    {
        std::lock_guard lock(m_mutex);
        m_optionsAnswer = status;
        m_optionsAlways = always;
    }
    int count(const QByteArray& start, int from = 0) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_log.begin() + std::min<qsizetype>(from, m_log.size()),
                                 m_log.end(),
                                 [&](const QByteArray& line) { return line.startsWith(start); }));
    }
    // Answers the REFER with 202 and reports the transfer as under way (NOTIFY, 100 Trying)
    // in a subscription that lasts `expires` seconds, so a subscriber would refresh it soon.
    void answerRefer(int expires = 2)
    {
        std::lock_guard lock(m_mutex);
        answerReferLocked(expires);
    }
    // Plays the far end's part after a held REFER, back to back as a fast peer does: 'a' the
    // 202 alone, 'b' a BYE, 'n' the final NOTIFY of a transfer that worked, 'f' of one that
    // failed.
    void script(const QByteArray& steps)
    {
        std::lock_guard lock(m_mutex);
        for (char step : steps) {
            if (step == 'a')
                reply(m_refer, m_client, "202 Accepted", {});
            else if (step == 'b')
                sendInDialog("BYE", {}, {});
            else
                sendInDialog("NOTIFY",
                             "Event: refer\r\nSubscription-State: terminated;reason=noresource\r\n"
                             "Content-Type: message/sipfrag\r\n",
                             step == 'n' ? "SIP/2.0 200 OK\r\n" : "SIP/2.0 486 Busy Here\r\n");
        }
    }
    // Its 200 to the client's INVITE comes first with this CSeq number, then as it should.
    void answerInviteFirstWithCseq(const QByteArray& number)
    {
        std::lock_guard lock(m_mutex);
        m_oddInviteCseq = number;
    }
    // Its 200 to the client's INVITE carries no session description.
    void answerWithoutDescription() { m_answerWithoutSdp = true; }
    // A request in the dialog of the client's INVITE with this CSeq number.
    void sendInDialogWithCseq(const QByteArray& method, const QByteArray& number)
    {
        std::lock_guard lock(m_mutex);
        sendInDialog(method, {}, {}, number);
    }
    // An INVITE to the registered client with this offer; the client's answers are logged.
    void sendInvite(const QByteArray& offer, const QByteArray& cseq = "1")
    {
        std::lock_guard lock(m_mutex);
        QByteArray contact = header(m_registered, "Contact");
        contact = contact.mid(contact.indexOf('<') + 1);
        contact = contact.left(contact.indexOf('>'));
        const QByteArray text =
            "INVITE " + contact +
            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(m_sipPort) +
            ";branch=z9hG4bK-in\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=in\r\n"
            "To: <sip:alice@127.0.0.1>\r\nCall-ID: incoming\r\nCSeq: " +
            cseq +
            " INVITE\r\n"
            "Contact: <sip:bob@127.0.0.1:" +
            QByteArray::number(m_sipPort) +
            ">\r\nContent-Type: application/sdp\r\nContent-Length: " +
            QByteArray::number(offer.size()) + "\r\n\r\n" + offer;
        send(text, m_registeredFrom);
    }
    // The ACK to the client's 2xx for sendInvite(); m_mutex held.
    void ackIncoming(const QByteArray& ok, const sockaddr_in& to)
    {
        QByteArray contact = header(ok, "Contact");
        contact = contact.mid(contact.indexOf('<') + 1);
        contact = contact.left(contact.indexOf('>'));
        send("ACK " + contact +
                 " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(m_sipPort) +
                 ";branch=z9hG4bK-in-ack\r\nMax-Forwards: 70\r\nFrom: " + header(ok, "From") +
                 "\r\nTo: " + header(ok, "To") +
                 "\r\nCall-ID: incoming\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n",
             to);
    }
    // An OPTIONS of about `size` bytes (long headers) to the client, out of any dialog.
    void sendOptions(int size)
    {
        std::lock_guard lock(m_mutex);
        QByteArray filler;
        while (filler.size() < size)
            filler += "X-Filler: " + QByteArray(990, 'f') + "\r\n";
        const QByteArray text =
            "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
            QByteArray::number(m_sipPort) +
            ";branch=z9hG4bK-long\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=long\r\n"
            "To: <sip:alice@127.0.0.1>\r\nCall-ID: long\r\nCSeq: 1 OPTIONS\r\n" +
            filler + "Content-Length: 0\r\n\r\n";
        send(text, m_client);
    }
    // Ends the call from this side.
    void sendBye()
    {
        std::lock_guard lock(m_mutex);
        sendInDialog("BYE", {}, {});
    }

    // Sends one PCMU packet of a loud 1 kHz square wave to the client's RTP socket, or of
    // one code throughout.
    void sendRtp(quint16 seq, quint32 timestamp, int code = -1)
    {
        QByteArray packet(12, '\0');
        packet[0] = char(0x80);
        packet[1] = 0; // PCMU
        packet[2] = char(seq >> 8);
        packet[3] = char(seq & 0xff);
        for (int i = 0; i < 4; ++i)
            packet[4 + i] = char(timestamp >> (24 - 8 * i));
        const quint32 ssrc = 0x5eedf00d;
        for (int i = 0; i < 4; ++i)
            packet[8 + i] = char(ssrc >> (24 - 8 * i));
        for (int i = 0; i < kq::core::kFrameSamples; ++i)
            packet.append(code >= 0 ? char(code) : char((i / 4) % 2 ? 0x80 : 0x00)); // ±32124
        sockaddr_in to{};
        {
            std::lock_guard lock(m_mutex);
            to = m_clientRtp;
        }
        ::sendto(m_rtp, packet.constData(), size_t(packet.size()), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd fds[2] = {{m_sip, POLLIN, 0}, {m_rtp, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                char discard[2048];
                (void)::recv(m_rtp, discard, sizeof discard, 0);
            }
            if (!(fds[0].revents & POLLIN))
                continue;
            char buffer[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_sip, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            std::lock_guard lock(m_mutex);
            take(QByteArray(buffer, int(n)), from);
        }
    }

    // m_mutex held.
    void take(const QByteArray& message, const sockaddr_in& from)
    {
        if (message.trimmed().isEmpty())
            return; // keep-alive
        m_log << message.left(message.indexOf("\r\n"));
        m_messages << message;
        if (message.startsWith("SIP/2.0 2") && header(message, "CSeq") == "1 INVITE" &&
            header(message, "Call-ID") == "incoming" && !m_withholdAck)
            ackIncoming(message, from);
        if (message.startsWith("SIP/2.0 "))
            return;
        const QByteArray method = message.left(message.indexOf(' '));
        if (method == "REGISTER") {
            m_registered = message;
            m_registeredFrom = from;
            reply(message, from, "200 OK", "Contact: " + header(message, "Contact") + "\r\n");
        } else if (method == "INVITE") {
            m_client = from;
            m_invite = message;
            const QByteArray sdp = message.mid(message.indexOf("\r\n\r\n") + 4);
            static const QRegularExpression port(QStringLiteral("m=audio (\\d+)"));
            m_clientRtp = from;
            m_clientRtp.sin_port =
                htons(quint16(port.match(QString::fromLatin1(sdp)).captured(1).toUInt()));
            const QByteArray offer = "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\n"
                                     "c=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                                     QByteArray::number(m_rtpPort) + " RTP/AVP 0\r\na=sendrecv\r\n";
            const QByteArray contact =
                "Contact: <sip:bob@127.0.0.1:" + QByteArray::number(m_sipPort) +
                ">\r\nContent-Type: application/sdp\r\n";
            if (m_answerWithoutSdp) {
                reply(message, from, "200 OK",
                      "Contact: <sip:bob@127.0.0.1:" + QByteArray::number(m_sipPort) + ">\r\n");
                return;
            }
            if (!m_oddInviteCseq.isEmpty())
                reply(message, from, "200 OK", contact, offer, std::exchange(m_oddInviteCseq, {}));
            reply(message, from, "200 OK", contact, offer);
        } else if (method == "REFER") {
            m_refer = message;
            if (!m_holdRefer)
                answerReferLocked(2);
        } else if (method == "OPTIONS" && !m_optionsAnswer.isEmpty()) {
            reply(message, from,
                  m_optionsAlways ? m_optionsAnswer : std::exchange(m_optionsAnswer, {}), {});
        } else if (method != "ACK") {
            reply(message, from, "200 OK", {});
        }
    }

    void answerReferLocked(int expires)
    {
        reply(m_refer, m_client, "202 Accepted", {});
        sendInDialog("NOTIFY",
                     "Event: refer\r\nSubscription-State: active;expires=" +
                         QByteArray::number(expires) + "\r\nContent-Type: message/sipfrag\r\n",
                     "SIP/2.0 100 Trying\r\n");
    }

    // `cseq`: the number its CSeq reads instead of the request's.
    void reply(const QByteArray& request, const sockaddr_in& to, const QByteArray& status,
               const QByteArray& extra, const QByteArray& body = {}, const QByteArray& cseq = {})
    {
        QByteArray text = "SIP/2.0 " + status + "\r\n";
        for (const QByteArray& raw : request.left(request.indexOf("\r\n\r\n")).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("CSeq:") && !cseq.isEmpty()) {
                text += "CSeq: " + cseq + line.mid(line.lastIndexOf(' ')) + "\r\n";
                continue;
            }
            for (const char* name : {"Via:", "From:", "Call-ID:", "CSeq:", "v:", "f:", "i:"}) {
                if (line.startsWith(name))
                    text += line + "\r\n";
            }
            if (line.startsWith("To:") || line.startsWith("t:"))
                text += line + (line.contains(";tag=") ? "" : ";tag=far") + "\r\n";
        }
        text += extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        send(text, to);
    }

    // A request of ours in the INVITE's dialog, with the next CSeq number or this one;
    // m_mutex held.
    void sendInDialog(const QByteArray& method, const QByteArray& extra, const QByteArray& body,
                      const QByteArray& number = {})
    {
        QByteArray contact = header(m_invite, "Contact");
        contact = contact.mid(contact.indexOf('<') + 1);
        contact = contact.left(contact.indexOf('>'));
        const int cseq = ++m_cseq;
        const QByteArray text =
            method + ' ' + contact +
            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(m_sipPort) +
            ";branch=z9hG4bK-far-" + QByteArray::number(cseq) +
            "\r\nMax-Forwards: 70\r\nFrom: " + header(m_invite, "To") +
            ";tag=far\r\nTo: " + header(m_invite, "From") +
            "\r\nCall-ID: " + header(m_invite, "Call-ID") +
            "\r\nCSeq: " + (number.isEmpty() ? QByteArray::number(cseq) : number) + ' ' + method +
            "\r\nContact: <sip:bob@127.0.0.1:" + QByteArray::number(m_sipPort) + ">\r\n" + extra +
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        send(text, m_client);
    }

    void send(const QByteArray& text, const sockaddr_in& to)
    {
        ::sendto(m_sip, text.constData(), size_t(text.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    int m_sip = -1;
    int m_rtp = -1;
    quint16 m_sipPort = 0;
    quint16 m_rtpPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_holdRefer{false};
    std::atomic<bool> m_withholdAck{false};
    std::atomic<bool> m_answerWithoutSdp{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_log;
    QList<QByteArray> m_messages; // whole, as in m_log
    QByteArray m_invite;
    QByteArray m_registered; // the last REGISTER
    sockaddr_in m_registeredFrom{};
    QByteArray m_refer;
    QByteArray m_optionsAnswer;
    QByteArray m_oddInviteCseq;
    bool m_optionsAlways = false;
    sockaddr_in m_client{};
    sockaddr_in m_clientRtp{};
    int m_cseq = 100;
};

// An offer's session lines before its media lines.
const QByteArray kOfferHead =
    "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";

// The loudest sample of what the speaker side plays next.
int loudest(Call& call)
{
    std::array<std::int16_t, kq::core::kFrameSamples> out{};
    const std::size_t n = call.pullSpeakerFrame(out);
    int peak = 0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(int(out[i])));
    return peak;
}

} // namespace

// Calls with a far end the test scripts itself, for what a real peer will not do on request.
class SipScriptedCallTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        if (m_client)
            m_client->stop();
        m_client.reset();
        m_far.reset();
        m_settings = {};
    }

    // A source switched under the same SSRC jumps its sequence numbers while its clock runs
    // on: the sound goes on after the jump (five packets), not when the old numbers come round
    // again, also when they jump back by only a few.
    void sequenceJump_data()
    {
        QTest::addColumn<int>("jump");
        QTest::newRow("back 20") << -20;
        QTest::newRow("back 50") << -50;
        QTest::newRow("back 10,000") << -10000;
        QTest::newRow("forward 40,000") << 40000;
        QTest::newRow("back 60") << -60;
        QTest::newRow("back 100") << -100;
    }
    void sequenceJump()
    {
        QFETCH(int, jump);
        auto call = connectedCall();
        QVERIFY(call);
        quint16 seq = 30000;
        quint32 ts = 1000;
        const auto played = [&] { return call->counters()[0]; };
        for (int i = 0; i < 10; ++i, ts += kq::core::kFrameSamples)
            m_far->sendRtp(seq++, ts);
        QVERIFY(QTest::qWaitFor([&] { return played() >= 10; }, 10000));
        QVERIFY(loudest(*call) > 8000); // the sound arrives at all
        // Played out: from here the speaker hears only what comes after the jump.
        for (int i = 0; i < 100 && loudest(*call) > 0; ++i) {
        }
        QCOMPARE(loudest(*call), 0);

        const auto before = played();
        seq = quint16(int(seq) + jump);
        for (int i = 0; i < 5; ++i, ts += kq::core::kFrameSamples)
            m_far->sendRtp(seq++, ts);
        QVERIFY2(
            QTest::qWaitFor([&] { return played() >= before + 5; }, 10000),
            qPrintable(
                QStringLiteral("%1 of 5 packets after the jump played").arg(played() - before)));
        QVERIFY(loudest(*call) > 8000);
        call->hangUp();
    }

    // After the connection to the server was dropped, a call finds a new way back with an
    // OPTIONS probe: an edge that answers it busy and says till when is probed again then, not
    // sent a re-INVITE at once.
    void busyProbeWaits()
    {
        auto call = connectedCall();
        QVERIFY(call);
        m_far->answerOptions("503 Service Unavailable\r\nRetry-After: 2");
        const int from = m_far->size();
        m_client->networkChanged();
        QVERIFY(m_far->waitFor("OPTIONS ", from));
        const int probe = m_far->find("OPTIONS ", from);
        const auto next = [&] {
            return std::max(m_far->find("INVITE ", probe), m_far->find("OPTIONS ", probe + 1));
        };
        QVERIFY2(!QTest::qWaitFor([&] { return next() >= 0; }, 1500),
                 m_far->log().join('\n').constData());
        // Then probed again, answered, and refreshed.
        QVERIFY(m_far->waitFor("INVITE ", probe, 10000));
        const int again = m_far->find("OPTIONS ", probe + 1);
        QVERIFY(again > probe && again < m_far->find("INVITE ", probe));
        call->hangUp();
    }

    // An edge that answers every probe busy with "Retry-After: 0" is probed again on the
    // back-off (after 1 s, then 2 s...), not at once again and again.
    void busyProbeKeepsTheBackOff()
    {
        auto call = connectedCall();
        QVERIFY(call);
        m_far->answerOptions("503 Service Unavailable\r\nRetry-After: 0", true);
        const int from = m_far->size();
        m_client->networkChanged();
        QVERIFY(m_far->waitFor("OPTIONS ", from));
        QVERIFY2(!QTest::qWaitFor([&] { return m_far->count("OPTIONS ", from) > 2; }, 1500),
                 qPrintable(QString::number(m_far->count("OPTIONS ", from))));
        call->hangUp();
    }

    // A request whose CSeq number is beyond what RFC 3261 allows (2^31 and up) is refused with
    // 400, a new call's INVITE as a request in a call's dialog; the dialog does not count it,
    // so the far end's BYE after it still ends the call.
    void cseqOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("2^32 - 1") << QByteArray("4294967295");
        QTest::newRow("2^31") << QByteArray("2147483648");
        QTest::newRow("2^32") << QByteArray("4294967296");
        QTest::newRow("eleven digits") << QByteArray("99999999999");
    }
    void cseqOutOfRange()
    {
        QFETCH(QByteArray, number);
        auto call = connectedCall();
        QVERIFY(call);
        int from = m_far->size();
        m_far->sendInvite(kOfferHead + "m=audio 40000 RTP/AVP 0\r\n", number);
        QVERIFY(m_far->waitFor("SIP/2.0 400", from));
        QVERIFY(m_events->waitIncoming(0, 0) < 0);

        from = m_far->size();
        m_far->sendInDialogWithCseq("INFO", number);
        QVERIFY(m_far->waitFor("SIP/2.0 400", from));
        m_far->sendBye();
        const int ended = m_events->waitCallState(placedId(*call), Kind::Ended, 0, 10000);
        QVERIFY2(ended >= 0, m_far->log().join('\n').constData());
        QCOMPARE(m_events->at(ended).state.reason, QStringLiteral("Remote hang-up"));
    }

    // A 200 whose CSeq number reads beyond 2^32 does not answer our INVITE (libre would read it
    // as 0): the call is connected by the real answer, and acknowledged with our number.
    void answerWithOddCseqIsNotTaken()
    {
        QVERIFY(registeredClient());
        m_far->answerInviteFirstWithCseq("4294967296");
        auto call = m_client->call(QStringLiteral("bob"));
        QVERIFY(m_events->waitCallState(placedId(*call), Kind::Connected) >= 0);
        const int invite = m_far->find("INVITE ");
        QVERIFY(m_far->waitFor("ACK ", invite));
        const QByteArray number = header(m_far->message(invite), "CSeq").split(' ').value(0);
        for (int at = m_far->find("ACK ", invite); at >= 0; at = m_far->find("ACK ", at + 1))
            QCOMPARE(header(m_far->message(at), "CSeq"), number + " ACK");
        call->hangUp();
    }

    // A NOTIFY about a transfer in a call that never asked for one is refused: there is no
    // such subscription.
    void notifyWithoutTransfer()
    {
        auto call = connectedCall();
        QVERIFY(call);
        const int from = m_far->size();
        m_far->script("n");
        QVERIFY(m_far->waitFor("SIP/2.0 ", from));
        QVERIFY2(m_far->log()[m_far->find("SIP/2.0 ", from)].startsWith("SIP/2.0 481"),
                 m_far->log().join('\n').constData());
        QVERIFY(m_events->waitCallState(placedId(*call), Kind::Ended, 0, 0) < 0);
        call->hangUp();
    }

    // An answer to our INVITE without a session description ends the call, and says so.
    void answerWithoutDescription()
    {
        QVERIFY(registeredClient());
        m_far->answerWithoutDescription();
        auto call = m_client->call(QStringLiteral("bob"));
        const int ended = m_events->waitCallState(placedId(*call), Kind::Ended, 0, 10000);
        QVERIFY(ended >= 0);
        QCOMPARE(m_events->at(ended).state.reason,
                 QStringLiteral("The answer had no audio description"));
        QVERIFY(m_far->waitFor("BYE ", 0));
    }

    // Packets that overtake each other on the way are played in their order, none lost.
    void reorderedPackets_data()
    {
        QTest::addColumn<QList<int>>("arrivals"); // packets in the order they are sent
        QTest::newRow("adjacent swaps") << QList<int>{0, 2, 1, 4, 3, 6, 5, 8, 7};
        QTest::newRow("every third two slots late") << QList<int>{0, 2, 3, 1, 5, 6, 4, 8, 9, 7};
    }
    void reorderedPackets()
    {
        QFETCH(QList<int>, arrivals);
        auto call = connectedCall();
        QVERIFY(call);
        const auto played = [&] { return call->counters()[0]; };
        // Packet k is all µ-law code k: the lower the code, the louder (negative) the sample.
        for (int k : arrivals)
            m_far->sendRtp(quint16(5000 + k), quint32(8000 + k * kq::core::kFrameSamples), k);
        QVERIFY2(QTest::qWaitFor([&] { return played() >= quint64(arrivals.size()); }, 5000),
                 qPrintable(
                     QStringLiteral("%1 of %2 packets played").arg(played()).arg(arrivals.size())));
        QList<int> heard;
        for (int k = 0; k < arrivals.size(); ++k) {
            std::array<std::int16_t, kq::core::kFrameSamples> out{};
            call->pullSpeakerFrame(out);
            QVERIFY2(std::all_of(out.begin(), out.end(), [&](auto s) { return s == out[0]; }),
                     "a frame of two packets");
            heard << out[0];
        }
        QVERIFY2(std::is_sorted(heard.begin(), heard.end()) &&
                     std::adjacent_find(heard.begin(), heard.end()) == heard.end() &&
                     heard.last() < 0,
                 qPrintable(QStringLiteral("heard %1").arg(QString::number(heard.size()))));
        call->hangUp();
    }

    // The subscription a REFER makes lives in the call's dialog: once the dialog has ended (our
    // BYE or the far end's), no SUBSCRIBE refreshes or ends it, even when the REFER is answered
    // only after the BYE; and a REFER never answered is not sent again after the BYE.
    void noSubscribeAfterBye_data()
    {
        QTest::addColumn<bool>("weHangUp");
        QTest::addColumn<int>("referAnswered"); // 0 at once, 1 after the BYE, 2 never
        QTest::newRow("we hang up") << true << 0;
        QTest::newRow("far end hangs up") << false << 0;
        QTest::newRow("REFER answered after our BYE") << true << 1;
        QTest::newRow("REFER never answered, we hang up") << true << 2;
        QTest::newRow("REFER never answered, far end hangs up") << false << 2;
        QTest::newRow("REFER never answered, the transfer gave up, we hang up") << true << 3;
        QTest::newRow("REFER never answered, the transfer gave up, far end hangs up") << false << 3;
    }
    void noSubscribeAfterBye()
    {
        QFETCH(bool, weHangUp);
        QFETCH(int, referAnswered); // 3: never, and the transfer fails on its time limit first
        if (referAnswered == 3)
            m_settings.timing.transferLimit = 1s; // far within the REFER's own 32 s of resending
        auto call = connectedCall();
        QVERIFY(call);
        const QString id = call->callId();
        if (referAnswered > 0)
            m_far->holdRefer();
        const int from = m_events->size();
        call->transfer("carol");
        QVERIFY(m_events->waitCallState(id, Kind::Transferring, from) >= 0);
        QVERIFY(m_far->waitFor("REFER "));
        if (referAnswered == 0) {
            // Our 200 to the NOTIFY: the subscription is in place.
            QVERIFY(m_far->waitFor("SIP/2.0 200", m_far->find("REFER ")));
        }
        if (referAnswered == 3)
            QVERIFY(m_events->waitCallState(id, Kind::TransferFailed, from) >= 0);
        int bye = -1;
        if (weHangUp) {
            call->hangUp();
            QVERIFY(m_far->waitFor("BYE "));
            bye = m_far->find("BYE ");
        } else {
            bye = m_far->size();
            m_far->sendBye();
        }
        QVERIFY(m_events->waitCallState(id, Kind::Ended, from) >= 0);
        if (referAnswered == 1)
            m_far->answerRefer();
        // Longer than the subscription the far end granted (2 s): a refresh would be out; and
        // an unanswered REFER over UDP is resent within 1 s.
        QVERIFY2(!QTest::qWaitFor(
                     [&] {
                         return m_far->find("SUBSCRIBE ", bye) >= 0 ||
                                m_far->find("REFER ", bye) >= 0;
                     },
                     4000),
                 m_far->log().join('\n').constData());
    }

    // Requests as long as a datagram can be are read whole and answered.
    void longRequestOverUdp_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("10 KB") << 10 * 1024;
        QTest::newRow("60 KB") << 60 * 1024;
    }
    void longRequestOverUdp()
    {
        QFETCH(int, size);
        auto call = connectedCall();
        QVERIFY(call);
        const int from = m_far->size();
        m_far->sendOptions(size);
        QVERIFY2(m_far->waitFor("SIP/2.0 200", from, 5000), m_far->log().join('\n').constData());
        call->hangUp();
    }

    // The app hears of a call's end before the core's log line of it is out: a log sink that
    // is slow to take a line (a standard error nobody reads) holds no event.
    void eventsDoNotWaitForTheLog()
    {
        auto call = connectedCall();
        QVERIFY(call);
        struct Gate {
            std::mutex mutex;
            std::condition_variable released;
            bool open = false;
        };
        const auto gate = std::make_shared<Gate>();
        const QString filter = kq::core::loggingFilter().value_or(QStringLiteral("warn"));
        kq::core::initLogging(QStringLiteral("warn,palvox_core=info"));
        kq::core::setLogSink([gate](kq::core::CoreLogLevel, const QString&, const QString& line) {
            if (!line.contains(QLatin1String(" ended")))
                return;
            std::unique_lock lock(gate->mutex);
            gate->released.wait_for(lock, 30s, [&gate] { return gate->open; });
        });
        const int from = m_events->size();
        m_far->sendBye();
        const int ended = m_events->waitCallState(call->callId(), Kind::Ended, from, 10000);
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->released.notify_all();
        kq::core::setLogSink({});
        kq::core::initLogging(filter);
        QVERIFY(ended >= 0);
    }

    // The phone quits while a call it answered still waits for its ACK (libre would resend the
    // 200 for 32 s): the client ends cleanly anyway, all it held on libre freed before its
    // thread ends.
    void stopWhileAnAnswerWaitsForItsAck()
    {
        std::mutex mutex;
        QStringList warnings;
        kq::core::setLogSink(
            [&](kq::core::CoreLogLevel level, const QString&, const QString& message) {
                std::lock_guard lock(mutex);
                if (level <= kq::core::CoreLogLevel::Warn)
                    warnings << message;
            });
        QVERIFY(registeredClient());
        m_far->withholdAck();
        m_events->onIncoming = [](std::shared_ptr<Call> c) { c->answer(); };
        const int from = m_far->size();
        m_far->sendInvite(kOfferHead + "m=audio 40000 RTP/AVP 0\r\n");
        QVERIFY(m_far->waitFor("SIP/2.0 200", from));
        QElapsedTimer stopping;
        stopping.start();
        m_client->stop();
        m_client.reset();
        kq::core::finishStoppedClients();
        qInfo("stopped and joined in %lld ms", stopping.elapsed());
        kq::core::setLogSink({});
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Offers with a usable audio stream are answered, however they name it.
    void offersAnswered_data()
    {
        QTest::addColumn<QByteArray>("media");    // the offer's media lines
        QTest::addColumn<QByteArray>("answered"); // the answer's audio lines, ports as P or 0
        QTest::newRow("PCMU under a dynamic type")
            << QByteArray("m=audio 40000 RTP/AVP 96\r\na=rtpmap:96 PCMU/8000\r\n")
            << QByteArray("m=audio P RTP/AVP 96");
        QTest::newRow("PCMA under a dynamic type")
            << QByteArray("m=audio 40000 RTP/AVP 97 8\r\na=rtpmap:97 PCMA/8000\r\n")
            << QByteArray("m=audio P RTP/AVP 97");
        QTest::newRow("first audio line unusable")
            << QByteArray("m=audio 0 RTP/AVP 0\r\nm=audio 40000 RTP/AVP 0\r\n")
            << QByteArray("m=audio 0 RTP/AVP 0|m=audio P RTP/AVP 0");
    }
    void offersAnswered()
    {
        QFETCH(QByteArray, media);
        QFETCH(QByteArray, answered);
        QVERIFY(registeredClient());
        m_events->onIncoming = [](std::shared_ptr<Call> c) { c->answer(); };
        const int from = m_far->size();
        m_far->sendInvite(kOfferHead + media);
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int i = from; i < m_far->size(); ++i) {
                    if (m_far->log()[i].startsWith("SIP/2.0 ") &&
                        !m_far->log()[i].startsWith("SIP/2.0 1"))
                        return true;
                }
                return false;
            },
            10000));
        int at = from;
        while (!m_far->log()[at].startsWith("SIP/2.0 ") || m_far->log()[at].startsWith("SIP/2.0 1"))
            ++at;
        const QByteArray answer = m_far->message(at);
        QVERIFY2(answer.startsWith("SIP/2.0 200"), answer.constData());
        static const QRegularExpression line(QStringLiteral("(?m)^m=audio (\\d+) ([^\r\n]*)"));
        QByteArrayList lines;
        for (auto it = line.globalMatch(QString::fromLatin1(answer)); it.hasNext();) {
            const auto m = it.next();
            lines << "m=audio " + QByteArray(m.captured(1) == "0" ? "0" : "P") + ' ' +
                         m.captured(2).toLatin1();
        }
        QCOMPARE(lines.join('|'), answered);
    }

    // The route to the server is named once per request, its parameters each once
    // (RFC 3261 19.1.1).
    void routeParametersOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("REGISTER") << QByteArray("REGISTER ");
        QTest::newRow("INVITE") << QByteArray("INVITE ");
    }
    void routeParametersOnce()
    {
        QFETCH(QByteArray, method);
        auto call = connectedCall();
        QVERIFY(call);
        const QByteArray request = m_far->message(m_far->find(method));
        const QByteArray route = header(request, "Route");
        QVERIFY2(!route.isEmpty(), request.constData());
        QList<QByteArray> params =
            route.mid(route.indexOf(';') + 1, route.indexOf('>') - route.indexOf(';') - 1)
                .split(';');
        const auto count = params.size();
        std::sort(params.begin(), params.end());
        params.erase(std::unique(params.begin(), params.end()), params.end());
        QVERIFY2(params.size() == count && params.contains("lr"), route.constData());
        call->hangUp();
    }

    // A transferee that hangs up around its report of the transfer's result: the result counts
    // when it comes at all (also just behind the BYE); without one, or with a failure, the far
    // end hung up.
    void transferRace_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QString>("reason");
        QTest::newRow("result, then BYE") << QByteArray("anb") << "Transferred";
        QTest::newRow("BYE, then the result") << QByteArray("abn") << "Transferred";
        QTest::newRow("BYE, then a failure") << QByteArray("abf") << "Remote hang-up";
        QTest::newRow("BYE after 202, no result") << QByteArray("ab") << "Remote hang-up";
    }
    void transferRace()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QString, reason);
        m_settings.timing.transferGrace = 500ms;
        auto call = connectedCall();
        QVERIFY(call);
        const QString id = call->callId();
        m_far->holdRefer();
        const int from = m_events->size();
        call->transfer("carol");
        QVERIFY(m_far->waitFor("REFER "));
        const int refer = m_far->find("REFER ");
        m_far->script(steps);
        const int ended = m_events->waitCallState(id, Kind::Ended, from);
        QVERIFY(ended >= 0);
        QCOMPARE(m_events->events()[ended].state.reason, reason);
        if (steps.contains('n'))
            QVERIFY2(m_far->find("SIP/2.0 481", refer) < 0, m_far->log().join('\n').constData());
    }

private:
    // A client registered at a new scripted far end.
    bool registeredClient()
    {
        m_far = std::make_unique<ScriptedFarEnd>();
        kq::core::SipAccount account;
        account.server = m_far->server();
        account.username = QStringLiteral("alice");
        account.password = QStringLiteral("alice-pw");
        m_events = std::make_shared<RecordingDelegate>();
        m_client = std::make_unique<kq::core::LibreClient>(account, m_events, m_settings);
        m_client->start();
        return m_events->waitRegistration(RegistrationState::Kind::Registered) >= 0;
    }

    std::shared_ptr<Call> connectedCall()
    {
        if (!registeredClient())
            return nullptr;
        auto call = m_client->call(QStringLiteral("bob"));
        if (m_events->waitCallState(placedId(*call), Kind::Connected) < 0)
            return nullptr;
        return call;
    }

    std::unique_ptr<ScriptedFarEnd> m_far;
    std::shared_ptr<RecordingDelegate> m_events;
    std::unique_ptr<kq::core::LibreClient> m_client;
    kq::core::LibreSettings m_settings; // for the next client; each test starts from the app's
};

QTEST_GUILESS_MAIN(SipScriptedCallTest)
#include "SipScriptedCallTest.moc"
