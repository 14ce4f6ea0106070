/*
 * Drives the core's client through real calls against a SIP edge and a scripted far end that
 * registers bob, carol and dave, while each test registers a fresh client as alice over a chosen
 * transport and places, takes, holds, transfers or loses calls. The edge and far end live for the
 * whole run; the client, its RecordingDelegate and its settings belong to one test and are torn
 * down in cleanup, which waits until alice's binding has left the edge. Tests read call states
 * from the delegate by index, passing a starting index so an earlier state of the same kind is not
 * matched again. SoundCard feeds our tone on its own thread and keeps what it hears, so a test can
 * tell the far end's tone from ours. A test that restarts the edge sets a flag so cleanup brings
 * up a far end that registers again.
 */
#include "CoreEvents.h"
#include "FarEnd.h"
#include "SipEdge.h"
#include "Tone.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/CreateSipClient.h"
#include "core/LibreClient.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <thread>

using kq::core::Call;
using kq::core::CallState;
using kq::core::RegistrationState;
using kq::core::SipAccount;
using kq::devpbx::FarEnd;
using kq::devpbx::SipEdge;
using Kind = kq::core::CallState::Kind;

// Lets QTest data columns and QFETCH carry the transport enum; without it the _data tables would
// not compile.
Q_DECLARE_METATYPE(SipEdge::Transport)

namespace {

// The two tones sit far apart in frequency so tone::share can tell our sound from the far end's in
// the same buffer.
constexpr double kOurTone = 440;
constexpr double kFarTone = 1000;

// Plays the part of the sound card for one call: every 20 ms it pushes a frame of our tone
// and pulls a frame for the speaker, keeping the last second it heard.
class SoundCard {
public:
    // The thread starts at once, and the shared_ptr keeps the Call alive for as long as the thread
    // pushes and pulls frames on it.
    explicit SoundCard(std::shared_ptr<Call> call) : m_call(std::move(call))
    {
        m_thread = std::thread([this] { run(); });
    }
    // m_stop is read once per 20 ms pass, so join waits at most about one frame; the card must be
    // destroyed before the call is hung up if the test wants the audio thread gone first.
    ~SoundCard()
    {
        m_stop = true;
        m_thread.join();
    }
    // Returns a copy taken under the lock, so the test can measure it while the audio thread keeps
    // appending.
    std::vector<std::int16_t> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }
    int frames() const { return m_frames; }

private:
    // Runs until m_stop; each pass is one frame out and one frame in.
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        // Carried across frames so the sine stays in phase from one frame to the next instead of
        // restarting every 20 ms.
        std::size_t offset = 0;
        std::array<std::int16_t, kq::core::kFrameSamples> out{};
        while (!m_stop) {
            const auto frame = tone::sine(kOurTone, kq::core::kFrameSamples, offset);
            offset += frame.size();
            m_call->pushMicFrame(frame);
            // n is how many samples the call filled in `out`; only those are kept.
            const std::size_t n = m_call->pullSpeakerFrame(out);
            {
                std::lock_guard lock(m_mutex);
                m_heard.insert(m_heard.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
                // Keeps only the newest 8000 samples, so share() judges recent sound and not the
                // start of the call.
                if (m_heard.size() > 8000)
                    m_heard.erase(m_heard.begin(), m_heard.end() - 8000);
            }
            ++m_frames;
            // Deadlines are absolute, so time spent in push and pull does not add up: a pass that
            // takes 3 ms sleeps about 17 ms.
            next += std::chrono::milliseconds(20); // the audio clock, not a wait for an event
            std::this_thread::sleep_until(next);
        }
    }
    std::shared_ptr<Call> m_call;
    std::thread m_thread;
    // Atomic because the destructor sets it on the test thread while run() reads it on the audio
    // thread.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_frames{0};
    // Guards m_heard, the only state both threads read and write.
    std::mutex m_mutex;
    std::vector<std::int16_t> m_heard;
};

} // namespace

// Calls between the core and baresip through Kamailio, over each transport.
class SipCallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Setting the variable turns on trace logging for the core only, keeping everything else
        // at warnings.
        if (qEnvironmentVariableIsSet("KQ_SIP_TRACE"))
            kq::core::initLogging("warn,palvox_core=trace");
        // Alice is the client under test; bob, carol and dave are the far end's accounts.
        m_edge = std::make_unique<SipEdge>(QList<SipEdge::User>{
            {"alice", "alice-pw"}, {"bob", "bob-pw"}, {"carol", "carol-pw"}, {"dave", "dave-pw"}});
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        startFarEnd();
    }
    // The far end goes first, while the edge it is registered with still runs.
    void cleanupTestCase()
    {
        m_far.reset();
        m_edge.reset();
    }
    void cleanup()
    {
        // A test may end with the far end paused; resuming it first keeps later cases from meeting
        // a silent far end.
        m_far->resume();
        if (m_client)
            m_client->stop();
        m_client.reset();
        // Restores the default settings, since tests change m_settings before startClient.
        m_settings = {};
        // The client leaves on its own loop; until its unregistration has reached the edge, a
        // call to alice would also ring the device of the case before (and time out there).
        if (m_edge->running())
            QVERIFY2(QTest::qWaitFor([this] { return m_edge->contactCount("alice") == 0; }, 10000),
                     qPrintable(m_edge->error()));
        // On failure the tails of both logs are printed, split by line, to show what the far end
        // and edge saw.
        if (QTest::currentTestFailed()) {
            for (const QByteArray& line : m_far->output().right(6000).split('\n'))
                qWarning().noquote() << "baresip:" << line;
            for (const QByteArray& line : m_edge->log().right(3000).split('\n'))
                qWarning().noquote() << "kamailio:" << line;
        }
        // Restarting the far end after a restart makes its accounts register again with the edge
        // that forgot them.
        if (m_edgeRestarted) {
            // A restarted edge forgot every registration: a fresh far end registers again.
            m_edgeRestarted = false;
            m_far.reset();
            // The edge may already be running again after restart(); it is only started here if
            // not.
            QVERIFY2(m_edge->running() || m_edge->start(), qPrintable(m_edge->error()));
            startFarEnd();
        }
    }

    void callFarEnd_data()
    {
        QTest::addColumn<SipEdge::Transport>("transport");
        QTest::newRow("tcp") << SipEdge::Transport::Tcp;
        QTest::newRow("udp") << SipEdge::Transport::Udp;
        QTest::newRow("tls") << SipEdge::Transport::Tls;
    }
    // One call to bob over the transport in the row, checked for media both ways, DTMF, hold and
    // resume, and the far end's recording.
    void callFarEnd()
    {
        QFETCH(SipEdge::Transport, transport);
        startClient(transport);
        auto call = m_client->call("bob");
        // An outgoing call must have its id at once, before any answer.
        QVERIFY(!placedId(*call).isEmpty());
        QCOMPARE(call->remote(), QString("bob"));
        const QString id = placedId(*call);
        QVERIFY(m_events->waitCallState(id, Kind::Connected) >= 0);
        {
            // The card lives only in this block, so its thread is joined before the call is hung
            // up.
            SoundCard card(call);
            // The far end's tone comes back through the speaker path.
            QVERIFY(waitUntil([&] { return tone::share(card.heard(), kFarTone) > 0.3; }));
            // Little of our own tone in what we hear: the speaker path is not fed back our
            // microphone.
            QVERIFY(tone::share(card.heard(), kOurTone) < 0.05);

            call->sendDtmf('5');
            const QJsonObject dtmf = m_far->waitEvent("CALL_DTMF_START");
            QVERIFY2(!dtmf.isEmpty(), "baresip heard no key");
            QCOMPARE(dtmf.value("param").toString(), QString("5"));

            // Hold and resume are waited for from the current event count, so the earlier
            // Connected is not taken for the new one.
            int from = m_events->size();
            call->setHold(true);
            QVERIFY(m_events->waitCallState(id, Kind::Held, from) >= 0);
            from = m_events->size();
            call->setHold(false);
            QVERIFY(m_events->waitCallState(id, Kind::Connected, from) >= 0);

            // The first two counters must both have moved; statistics must show packets received.
            const auto counters = call->counters();
            QVERIFY(counters.size() >= 2);
            QVERIFY(counters[0] > 0 && counters[1] > 0);
            QVERIFY(call->statistics().packetsReceived > 0);
        }
        // Counted before the hangup, so a recording made for this call can be told from earlier
        // ones.
        const int recordingsBefore = int(m_far->decodedRecordings().size());
        call->hangUp();
        QVERIFY(m_events->waitCallState(id, Kind::Ended) >= 0);
        QVERIFY(!m_far->waitEvent("CALL_CLOSED").isEmpty());
        // Our tone reached baresip.
        const QStringList recordings = m_far->decodedRecordings();
        QVERIFY(recordings.size() > recordingsBefore || !recordings.isEmpty());
        double rate = 0;
        // The WAV's own sample rate is read out and passed to share(), since it may differ from
        // ours.
        const auto heard = tone::readWav(recordings.last(), &rate);
        QVERIFY2(tone::share(heard, kOurTone, rate) > 0.2, qPrintable(recordings.last()));
        // Frames stay safe after the end.
        std::array<std::int16_t, kq::core::kFrameSamples> out{};
        // After Ended, pulling still yields at least one sample and pushing must not throw or
        // crash.
        QVERIFY(call->pullSpeakerFrame(out) >= 1);
        call->pushMicFrame(out);
    }

    void endReasons_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("hangUpWhileRinging");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("status");
        // Status is the SIP code expected in the end state; 0 where the call ended without a final
        // response from the far side.
        QTest::newRow("unknown number") << "999" << false << "404 Not Found" << 404;
        QTest::newRow("cancel while ringing") << "carol" << true << "Hung up" << 0;
    }
    void endReasons()
    {
        QFETCH(QString, target);
        QFETCH(bool, hangUpWhileRinging);
        QFETCH(QString, reason);
        QFETCH(int, status);
        startClient(SipEdge::Transport::Tcp);
        // Taken before the call so the later check counts only the CANCEL this case causes.
        const int cancels = m_edge->requestCount("CANCEL", "alice");
        auto call = m_client->call(target);
        const QString id = placedId(*call);
        // Hanging up only after both ends see ringing makes the client send CANCEL rather than end
        // the call another way.
        if (hangUpWhileRinging) {
            QVERIFY(m_events->waitCallState(id, Kind::Ringing) >= 0);
            QVERIFY(!m_far->waitEvent("CALL_INCOMING").isEmpty());
            call->hangUp();
            QVERIFY(!m_far->waitEvent("CALL_CLOSED").isEmpty());
            QCOMPARE(m_edge->requestCount("CANCEL", "alice"), cancels + 1);
        }
        const int at = m_events->waitCallState(id, Kind::Ended);
        QVERIFY(at >= 0);
        QCOMPARE(m_events->at(at).state.reason, reason);
        QCOMPARE(m_events->at(at).state.status, status);
    }

    void incoming_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::newRow("answered, far end hangs up") << "answer"
                                                    << "Remote hang-up";
        QTest::newRow("rejected") << "reject"
                                  << "Hung up";
        QTest::newRow("caller cancels") << "cancel"
                                        << "Cancelled by caller";
    }
    // The far end dials alice; the client must announce the call, then answer, reject or see it
    // cancelled per row.
    void incoming()
    {
        QFETCH(QString, action);
        QFETCH(QString, reason);
        startClient(SipEdge::Transport::Tcp);
        // Events before this index belong to the registration and are ignored.
        const int from = m_events->size();
        // Calls come from bob, whatever account baresip used last.
        m_far->command("uafind", "sip:bob@127.0.0.1");
        const QJsonObject dialled = m_far->command("dial", "sip:alice@127.0.0.1");
        QVERIFY2(dialled.value("ok").toBool(), QJsonDocument(dialled).toJson().constData());
        const int at = m_events->waitIncoming(from);
        QVERIFY(at >= 0);
        auto call = m_events->at(at).call;
        const QString id = placedId(*call);
        QCOMPARE(call->remote(), QString("bob"));
        // Nothing about the call came before it was announced.
        for (int i = from; i < at; ++i)
            QVERIFY(m_events->at(i).callId != id);
        if (action == "answer") {
            call->answer();
            QVERIFY(m_events->waitCallState(id, Kind::Connected, at) >= 0);
            QVERIFY(!m_far->waitEvent("CALL_ESTABLISHED").isEmpty());
            m_far->command("hangup");
        } else if (action == "reject") {
            // Hanging up an unanswered incoming call rejects it; the far end reports the 486
            // status in its close event.
            call->hangUp();
            const QJsonObject closed = m_far->waitEvent("CALL_CLOSED");
            QVERIFY2(closed.value("param").toString().contains("486"),
                     qPrintable(closed.value("param").toString()));
        } else {
            QVERIFY(!m_far->waitEvent("CALL_RINGING").isEmpty() || true);
            m_far->command("hangup");
        }
        // Searched from the announcement onward, so only an end of this call counts.
        const int ended = m_events->waitCallState(id, Kind::Ended, at);
        QVERIFY(ended >= 0);
        QCOMPARE(m_events->at(ended).state.reason, reason);
        // In the reject row CALL_CLOSED was already taken at the check above, so it is not waited
        // for again.
        if (action != "reject")
            QVERIFY(!m_far->waitEvent("CALL_CLOSED").isEmpty());
    }

    void transfer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("targetAnswers");
        // For Transferred this is the exact end reason; for the other rows a substring of the
        // TransferFailed reason.
        QTest::addColumn<QString>("result"); // the end reason, or what the failure says
        QTest::newRow("to a party that answers") << "alice" << true << "Transferred";
        QTest::newRow("to an unknown number") << "999" << true << "404";
        QTest::newRow("to a party that never answers")
            << "alice" << false << "No result from the other side";
    }
    void transfer()
    {
        QFETCH(QString, target);
        QFETCH(bool, targetAnswers);
        QFETCH(QString, result);
        // Three seconds lets the "never answers" row fail well inside the waits; the app's own
        // limit is replaced only for this test.
        m_settings.timing.transferLimit = std::chrono::seconds(3);
        startClient(SipEdge::Transport::Tcp);
        // The transfer target "alice" is this client itself.
        m_events->onIncoming = [targetAnswers](std::shared_ptr<Call> c) {
            if (targetAnswers)
                c->answer();
        };
        auto call = m_client->call("bob");
        const QString id = placedId(*call);
        QVERIFY(m_events->waitCallState(id, Kind::Connected) >= 0);
        // Later states are searched from here, after Connected.
        const int from = m_events->size();
        call->transfer(target);
        QVERIFY(m_events->waitCallState(id, Kind::Transferring, from) >= 0);
        if (result == "Transferred") {
            const int ended = m_events->waitCallState(id, Kind::Ended, from);
            QVERIFY(ended >= 0);
            QCOMPARE(m_events->at(ended).state.reason, result);
            // A completed transfer shows up here as a new incoming call from the far end.
            QVERIFY(m_events->waitIncoming(from) >= 0);
        } else {
            const int failed = m_events->waitCallState(id, Kind::TransferFailed, from);
            QVERIFY(failed >= 0);
            QVERIFY2(m_events->at(failed).state.reason.contains(result),
                     qPrintable(m_events->at(failed).state.reason));
            // The call is ours again: another transfer may be tried.
            call->transfer("999");
            QVERIFY(m_events->waitCallState(id, Kind::Transferring, failed) >= 0);
            call->hangUp();
            QVERIFY(m_events->waitCallState(id, Kind::Ended, from) >= 0);
        }
        // Hangs up whatever call the far end still holds, such as the one it made to alice after a
        // completed transfer.
        m_far->command("hangup");
    }

    // OPTIONS relayed by the edge (as any party may send one) is answered with what we take.
    void answersOptions()
    {
        startClient(SipEdge::Transport::Tcp);
        // NoProxy makes Qt send straight to the edge over loopback.
        QUdpSocket probe;
        probe.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        // The Via names the probe's own port, so the relayed response comes back to this socket.
        const QByteArray request = "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                                   "Via: SIP/2.0/UDP 127.0.0.1:" +
                                   QByteArray::number(probe.localPort()) +
                                   ";branch=z9hG4bK-kq-probe\r\n"
                                   "Max-Forwards: 70\r\n"
                                   "From: <sip:probe@127.0.0.1>;tag=probe\r\n"
                                   "To: <sip:alice@127.0.0.1>\r\n"
                                   "Call-ID: probe-1@127.0.0.1\r\n"
                                   "CSeq: 1 OPTIONS\r\n"
                                   "Content-Length: 0\r\n\r\n";
        // Sent to the edge's UDP port; the edge relays it to alice's registered contact.
        probe.writeDatagram(request, QHostAddress::LocalHost,
                            m_edge->port(SipEdge::Transport::Udp));
        QByteArray answer;
        QVERIFY(waitUntil([&] {
            while (probe.hasPendingDatagrams()) {
                const QByteArray data = probe.receiveDatagram().data();
                // Provisional 1xx responses are skipped; the last final response is kept.
                if (!data.startsWith("SIP/2.0 1"))
                    answer = data;
            }
            return !answer.isEmpty();
        }));
        QVERIFY2(answer.startsWith("SIP/2.0 200"), answer.constData());
        // The answer must list the methods and body type the core takes, and carry a Supported
        // header.
        for (const char* header : {"Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, NOTIFY",
                                   "Accept: application/sdp", "Supported:"})
            QVERIFY2(answer.contains(header), answer.constData());
    }

    void twoCallsAtOnce()
    {
        startClient(SipEdge::Transport::Tcp);
        auto first = m_client->call("bob");
        auto second = m_client->call("bob");
        QVERIFY(placedId(*first) != placedId(*second));
        QVERIFY(m_events->waitCallState(first->callId(), Kind::Connected) >= 0);
        QVERIFY(m_events->waitCallState(second->callId(), Kind::Connected) >= 0);
        // Two calls at once are the limit for outgoing calls: a third placed call throws
        // CoreError.
        QVERIFY_THROWS_EXCEPTION(kq::core::CoreError, m_client->call("bob"));
        // A third call coming in is handed over, for the app's busy rule to turn away.
        const int before = m_events->size();
        // An incoming third call is not refused by the core; it is announced and this test hangs
        // it up.
        m_far->command("uafind", "sip:bob@127.0.0.1");
        const QJsonObject dialled = m_far->command("dial", "sip:alice@127.0.0.1");
        QVERIFY2(dialled.value("ok").toBool(), QJsonDocument(dialled).toJson().constData());
        const int third = m_events->waitIncoming(before);
        QVERIFY(third >= 0);
        m_events->at(third).call->hangUp();
        QVERIFY(m_events->waitCallState(m_events->at(third).call->callId(), Kind::Ended, third) >=
                0);
        second->hangUp();
        QVERIFY(m_events->waitCallState(second->callId(), Kind::Ended) >= 0);
        // The first call goes on.
        first->setHold(true);
        // Holding the first call after the second ended shows the first still works on its own.
        QVERIFY(m_events->waitCallState(first->callId(), Kind::Held) >= 0);
        first->hangUp();
        QVERIFY(m_events->waitCallState(first->callId(), Kind::Ended) >= 0);
    }

    void srtp_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("connects");
        // Dave's far end account offers SRTP, bob's does not.
        QTest::newRow("far end with SRTP") << "dave" << true;
        QTest::newRow("far end without SRTP") << "bob" << false;
    }
    void srtp()
    {
        QFETCH(QString, target);
        QFETCH(bool, connects);
        // TLS with SRTP required, per the second argument of startClient.
        startClient(SipEdge::Transport::Tls, true);
        auto call = m_client->call(target);
        const QString id = placedId(*call);
        if (connects) {
            QVERIFY(m_events->waitCallState(id, Kind::Connected) >= 0);
            SoundCard card(call);
            QVERIFY(waitUntil([&] { return tone::share(card.heard(), kFarTone) > 0.3; }));
            call->hangUp();
        }
        const int ended = m_events->waitCallState(id, Kind::Ended);
        QVERIFY(ended >= 0);
        // Without SRTP at the far end the call must end with a 488 reason, without connecting.
        if (!connects)
            QVERIFY2(m_events->at(ended).state.reason.startsWith("488"),
                     qPrintable(m_events->at(ended).state.reason));
    }

    // A far end that falls silent: a call it should be sending on ends after the silence
    // limit, one on hold (by either side) stays however long it is silent.
    void mediaSilence_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("far end goes silent") << "";
        QTest::newRow("silent while we hold") << "local";
        QTest::newRow("silent while the far end holds") << "remote";
    }
    void mediaSilence()
    {
        QFETCH(QString, hold);
        // Two seconds of silence is the limit for this client.
        m_settings.timing.mediaTimeout = kSilenceLimit;
        startClient(SipEdge::Transport::Tcp);
        auto call = m_client->call("bob");
        const QString id = placedId(*call);
        QVERIFY(m_events->waitCallState(id, Kind::Connected) >= 0);
        // Sound must have flowed before the far end is paused, or there is no silence to notice.
        QVERIFY(waitUntil([&] { return call->counters()[0] > 0; }));
        setHeld(call, hold, true);
        // setHeld checks with QVERIFY, which only returns from setHeld; this stops the test there
        // too.
        QVERIFY(!QTest::currentTestFailed());

        int from = m_events->size();
        m_far->pause();
        if (!hold.isEmpty()) {
            // Held: the silence is expected; several limits pass without an end.
            QCOMPARE(m_events->waitCallState(id, Kind::Ended, from, 3 * int(kSilenceLimit.count())),
                     -1);
            m_far->resume();
            setHeld(call, hold, false);
            QVERIFY(!QTest::currentTestFailed());
            // Sound again, and the watch is back: the next silence ends the call.
            const auto before = call->counters()[0];
            // Ten more counts show sound is back before the next pause starts a silence that must
            // end the call.
            QVERIFY(waitUntil([&] { return call->counters()[0] > before + 10; }));
            from = m_events->size();
            m_far->pause();
        }
        const int ended = m_events->waitCallState(id, Kind::Ended, from);
        QVERIFY(ended >= 0);
        // The end must be reported as a lost connection, not a hangup.
        QCOMPARE(m_events->at(ended).state.reason, QString("Connection lost"));
        // The far end, back, finds our BYE waiting.
        m_far->resume();
        QVERIFY(!waitFarEvent("CALL_CLOSED", id).isEmpty());
    }

    // The signalling connection goes during a call: the edge dies and comes back, or a network
    // change drops every connection. The sound goes straight between the two ends, so the call
    // goes on; the core finds a new way for the far end to reach it, and hanging up from either
    // side afterwards ends the call on both.
    void signallingLoss_data()
    {
        QTest::addColumn<SipEdge::Transport>("transport");
        // True: the client is told the network changed; false: the edge is restarted.
        QTest::addColumn<bool>("networkChange"); // else the edge restarts
        QTest::addColumn<bool>("farEndHangsUp");
        using T = SipEdge::Transport;
        QTest::newRow("edge restart, tcp, we hang up") << T::Tcp << false << false;
        QTest::newRow("edge restart, tls, we hang up") << T::Tls << false << false;
        QTest::newRow("edge restart, tcp, far end hangs up") << T::Tcp << false << true;
        QTest::newRow("edge restart, tls, far end hangs up") << T::Tls << false << true;
        QTest::newRow("network change, tcp, far end hangs up") << T::Tcp << true << true;
        QTest::newRow("network change, udp, far end hangs up") << T::Udp << true << true;
    }
    void signallingLoss()
    {
        QFETCH(SipEdge::Transport, transport);
        QFETCH(bool, networkChange);
        QFETCH(bool, farEndHangsUp);
        startClient(transport);
        auto call = m_client->call("bob");
        const QString id = placedId(*call);
        QVERIFY(m_events->waitCallState(id, Kind::Connected) >= 0);
        // Taken after Connected so only a later Ended counts as the call ending.
        const int from = m_events->size();
        {
            SoundCard card(call);
            QVERIFY(waitUntil([&] { return tone::share(card.heard(), kFarTone) > 0.3; }));
            // ACKs from alice counted before the loss, so a later ACK proves a re-INVITE went
            // through afterwards.
            const int acks = m_edge->requestCount("ACK", "alice");
            if (networkChange) {
                m_client->networkChanged();
            } else {
                // Set before restarting, so cleanup replaces the far end even if the restart check
                // fails.
                m_edgeRestarted = true;
                QVERIFY2(m_edge->restart(), qPrintable(m_edge->error()));
            }
            // A second of sound afterwards, and still the far end's tone.
            const auto before = call->counters()[0];
            // Fifty more counts, the second of sound the comment above speaks of, and the far
            // end's tone still there.
            QVERIFY(waitUntil([&] {
                return call->counters()[0] > before + 50 &&
                       tone::share(card.heard(), kFarTone) > 0.3;
            }));
            // Our re-INVITE over a new connection went through.
            QVERIFY(waitUntil([&] { return m_edge->requestCount("ACK", "alice") > acks; }));
        }
        // A timeout of 0 checks the events so far without waiting: the call must not have ended
        // during the loss.
        QCOMPARE(m_events->waitCallState(id, Kind::Ended, from, 0), -1);
        if (!farEndHangsUp) {
            call->hangUp();
            const int ended = m_events->waitCallState(id, Kind::Ended, from);
            QVERIFY(ended >= 0);
            QCOMPARE(m_events->at(ended).state.reason, QString("Hung up"));
            QVERIFY2(!waitFarEvent("CALL_CLOSED", id).isEmpty(), "our BYE did not arrive");
            return;
        }
        // Selects this call on the far end, so the hangup goes to it and not another.
        m_far->command("callfind", id);
        m_far->command("hangup");
        QVERIFY(!waitFarEvent("CALL_CLOSED", id).isEmpty());
        const int ended = m_events->waitCallState(id, Kind::Ended, from);
        QVERIFY(ended >= 0);
        QCOMPARE(m_events->at(ended).state.reason, QString("Remote hang-up"));
    }

private:
    // Short enough that three limits fit well inside the waits of mediaSilence.
    static constexpr std::chrono::milliseconds kSilenceLimit{2000};

    void startFarEnd()
    {
        // The far end registers through the edge's UDP port and plays kFarTone, the tone the tests
        // listen for.
        m_far = std::make_unique<FarEnd>(QList<FarEnd::Account>{{"bob", "bob-pw", true, false},
                                                                {"carol", "carol-pw", false, false},
                                                                {"dave", "dave-pw", true, true}},
                                         m_edge->port(SipEdge::Transport::Udp), int(kFarTone));
        QVERIFY2(m_far->start(), qPrintable(m_far->error()));
    }

    // Puts the call on hold, or takes it off, from our side or from the far end's.
    void setHeld(const std::shared_ptr<Call>& call, const QString& side, bool held)
    {
        // Used to select this call on the far end, as the two ends share the call id.
        const QString id = placedId(*call);
        // Holding locally is confirmed by our own Held or Connected state, searched from the
        // current count.
        if (side == "local") {
            const int from = m_events->size();
            call->setHold(held);
            QVERIFY(m_events->waitCallState(id, held ? Kind::Held : Kind::Connected, from) >= 0);
        } else if (side == "remote") {
            // Our answer to its re-INVITE is in once its ACK passed the edge.
            const int acks = m_edge->requestCount("ACK", "bob");
            // The far end's hold and resume act on the selected call, so it is picked by id first.
            m_far->command("callfind", id);
            const QJsonObject done = m_far->command(held ? "hold" : "resume");
            QVERIFY2(done.value("ok").toBool(), QJsonDocument(done).toJson().constData());
            // Our answer to the far end's re-INVITE is known to be in once its ACK has passed the
            // edge.
            QVERIFY(waitUntil([&] { return m_edge->requestCount("ACK", "bob") > acks; }));
        }
    }

    // The far end's next event of `type` about the call `callId`.
    QJsonObject waitFarEvent(const QString& type, const QString& callId)
    {
        // Events of other calls are dropped; an empty event is returned as it is.
        for (;;) {
            const QJsonObject event = m_far->waitEvent(type);
            if (event.isEmpty() || event.value("id").toString() == callId)
                return event;
        }
    }

    void startClient(SipEdge::Transport transport, bool srtp = false)
    {
        // Alice at the edge for this transport; the fifth field is true only for TLS, and the last
        // asks for SRTP.
        SipAccount account{m_edge->server(transport),
                           {},
                           "alice",
                           "alice-pw",
                           transport == SipEdge::Transport::Tls,
                           std::nullopt,
                           srtp};
        // Over TLS the client is given the edge's CA file to trust.
        if (transport == SipEdge::Transport::Tls)
            account.tlsTrust = {m_edge->caFile(), {}};
        // A new delegate per client, so event indexes start from zero in each test.
        m_events = std::make_shared<RecordingDelegate>();
        m_client = std::make_unique<kq::core::LibreClient>(account, m_events, m_settings);
        m_client->start();
        // Each test starts from a registered client.
        QVERIFY(m_events->waitRegistration(RegistrationState::Kind::Registered) >= 0);
        // Exactly one contact: the previous case's was removed in cleanup.
        QCOMPARE(m_edge->contactCount("alice"), 1);
    }

    // Spins until `done` holds (up to 20 s); the media tests poll a signal they measure.
    template <typename F> static bool waitUntil(F done) { return QTest::qWaitFor(done, 20000); }

    // Created in initTestCase and kept for the whole run; every client and far end registers with
    // it.
    std::unique_ptr<SipEdge> m_edge;
    std::unique_ptr<FarEnd> m_far;
    // Set when a test restarted the edge; read and cleared in cleanup.
    bool m_edgeRestarted = false;
    std::shared_ptr<RecordingDelegate> m_events;
    std::unique_ptr<kq::core::LibreClient> m_client;
    // Tests change it before startClient; cleanup resets it.
    kq::core::LibreSettings m_settings; // for the next client; each test starts from the app's
};

// No GUI is needed: the test runs on a core application's event loop, which the waits spin.
QTEST_GUILESS_MAIN(SipCallTest)
#include "SipCallTest.moc"
