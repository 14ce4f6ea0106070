/*
 * Unit tests, run by Qt Test, for the core's standalone helpers: turning typed targets into SIP
 * URIs, reading parties and Retry-After from answers, pacing requests, the jitter ring, RTP
 * sequence placement, the log filter and sink, and server address parsing. Most checks are
 * data-driven: each foo_data slot declares columns and rows, and the matching foo slot runs once
 * per row, pulling values with QFETCH and comparing them with what the helper returns. The logging
 * tests change process-wide state, so each sets its filter first, and the two sink tests clear the
 * sink before they end.
 */
#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/JitterRing.h"
#include "core/RequestPace.h"
#include "core/RtpSequence.h"
#include "core/SipServer.h"
#include "core/SipText.h"

#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>

// libre's printf, as libre itself calls it.
extern "C" int re_fprintf(FILE* stream, const char* fmt, ...);

using kq::core::CoreError;
using kq::core::JitterRing;
using kq::core::RtpSequence;
using kq::core::SipText;

// The core's pieces that need no peer: target escaping, header parsing, the jitter ring, the
// server text and the log filter.
class CoreUnitTest : public QObject {
    Q_OBJECT

private slots:
    // An empty `uri` stands for refusal: the test then expects CoreError instead of a result.
    // Characters that would end the user part or start parameters, headers or brackets (space ; ?
    // < > @ ") come out percent-escaped, and non-ASCII text is escaped byte by byte as UTF-8, so ü
    // becomes %C3%BC.
    void targetUri_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("uri"); // empty: refused
        QTest::newRow("extension") << "204" << QByteArray("sip:204@pbx.test");
        QTest::newRow("e164") << "+4930123456" << QByteArray("sip:+4930123456@pbx.test");
        QTest::newRow("trimmed") << "  204 " << QByteArray("sip:204@pbx.test");
        QTest::newRow("user part") << "john.doe" << QByteArray("sip:john.doe@pbx.test");
        QTest::newRow("space") << "12 34" << QByteArray("sip:12%2034@pbx.test");
        QTest::newRow("params and headers")
            << "1;maddr=x?Route=y" << QByteArray("sip:1%3Bmaddr=x%3FRoute=y@pbx.test");
        QTest::newRow("angle brackets") << "1>;x<" << QByteArray("sip:1%3E%3Bx%3C@pbx.test");
        QTest::newRow("at sign") << "a@b" << QByteArray("sip:a%40b@pbx.test");
        QTest::newRow("quote") << "a\"b" << QByteArray("sip:a%22b@pbx.test");
        QTest::newRow("non-ascii") << "jürgen" << QByteArray("sip:j%C3%BCrgen@pbx.test");
        // A typed sip: or sips: URI is kept as written except that its scheme is lowercased; it is
        // refused rather than escaped if it holds a bracket, a space, headers or no host.
        QTest::newRow("sip uri") << "sip:bob@other.test" << QByteArray("sip:bob@other.test");
        QTest::newRow("SIPS uri") << "SIPS:bob@other.test;transport=tls"
                                  << QByteArray("sips:bob@other.test;transport=tls");
        // Line breaks and NUL are refused rather than escaped, even inside an otherwise plain
        // number.
        QTest::newRow("cr lf") << "204\r\nX-Evil: 1" << QByteArray();
        QTest::newRow("nul") << QString("20") + QChar(0) + "4" << QByteArray();
        QTest::newRow("empty") << "   " << QByteArray();
        QTest::newRow("uri with bracket") << "sip:bob@x.test>;evil" << QByteArray();
        QTest::newRow("uri with space") << "sip:bob@x.test foo" << QByteArray();
        QTest::newRow("uri with headers") << "sip:bob@x.test?Subject=x" << QByteArray();
        QTest::newRow("uri without host") << "sip:bob@" << QByteArray();
    }
    void targetUri()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, uri);
        if (uri.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(CoreError, SipText::targetUri(typed, "pbx.test"));
            return;
        }
        QCOMPARE(SipText::targetUri(typed, "pbx.test"), uri);
    }

    void remoteParty_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("display"); // "<none>": absent
        QTest::newRow("bare") << QByteArray("<sip:204@pbx.test>;tag=1") << "204"
                              << "<none>";
        QTest::newRow("addr-spec") << QByteArray("sip:204@pbx.test;tag=1") << "204"
                                   << "<none>";
        QTest::newRow("quoted") << QByteArray("\"Ann \\\"A\\\" Lee\" <sip:+4930@pbx.test>")
                                << "+4930"
                                << "Ann \"A\" Lee";
        QTest::newRow("empty name") << QByteArray("\"\" <sip:204@pbx.test>") << "204"
                                    << "";
        QTest::newRow("token name") << QByteArray("Ann  Lee <sip:204@pbx.test>") << "204"
                                    << "Ann Lee";
        QTest::newRow("escaped user") << QByteArray("<sip:j%C3%BCrgen@pbx.test>") << "jürgen"
                                      << "<none>";
        QTest::newRow("user parameters")
            << QByteArray("<sip:+4930;npdi@pbx.test;user=phone>") << "+4930"
            << "<none>";
        QTest::newRow("no user") << QByteArray("<sip:pbx.test:5060>") << "pbx.test"
                                 << "<none>";
    }
    void remoteParty()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, remote);
        QFETCH(QString, display);
        QCOMPARE(SipText::remoteParty(header), remote);
        const auto name = SipText::displayName(header);
        if (display == "<none>")
            QVERIFY(!name.has_value());
        else
            QCOMPARE(name.value_or("<none>"), display);
    }

    // The wait an answer's Retry-After asks for: seconds, maybe with a comment or parameters,
    // and only where RFC 3261 lets the status carry one.
    void retryAfter_data()
    {
        // -1 in `seconds` means no wait is expected. Only the leading number counts: leading
        // spaces, a parenthesised comment and ;parameters after it are accepted, but text joined
        // to the digits ("30s"), a sign or an HTTP date yield none.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("seconds"); // -1: none
        QTest::newRow("503") << 503 << QByteArray("30") << 30;
        QTest::newRow("comment") << 500 << QByteArray("120 (restarting)") << 120;
        QTest::newRow("duration") << 480 << QByteArray(" 60;duration=10") << 60;
        QTest::newRow("404") << 404 << QByteArray("5") << 5;
        QTest::newRow("zero") << 503 << QByteArray("0") << 0;
        // Values longer than a day are capped at 86400 seconds (24 × 3600), even at fourteen
        // digits.
        QTest::newRow("beyond a day") << 503 << QByteArray("99999999999999") << 86400;
        QTest::newRow("not a number") << 503 << QByteArray("soon") << -1;
        QTest::newRow("negative") << 503 << QByteArray("-5") << -1;
        QTest::newRow("date") << 503 << QByteArray("Fri, 01 Jan 2027 00:00:00 GMT") << -1;
        QTest::newRow("digits then text") << 503 << QByteArray("30s") << -1;
        QTest::newRow("empty") << 503 << QByteArray() << -1;
        // 403 and 200 ignore the header even with a valid value, while 404, 480, 500 and 503
        // honour it.
        QTest::newRow("status without Retry-After") << 403 << QByteArray("30") << -1;
        QTest::newRow("success") << 200 << QByteArray("30") << -1;
    }
    void retryAfter()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, value);
        QFETCH(int, seconds);
        const auto wait = SipText::retryAfter(status, value);
        QCOMPARE(wait ? int(wait->count()) : -1, seconds);
    }

    // The client's pace: four requests at once, then one per interval, however they are asked
    // for; a quiet spell fills the bucket again.
    void requestPace_data()
    {
        // With a 250 ms interval and a bucket of four: in "a burst" the fifth and sixth requests
        // at 0 are both told 250, so a refusal reserves nothing. In "told waits kept" a slot
        // returns at 250 and another at 500, both answered 0, and a request at 510 is told 240,
        // the 750 − 510 until the next slot. After a 5000 ms pause only four pass at once, so
        // refilling stops at four.
        QTest::addColumn<QList<int>>("asked"); // ms on the clock at each request
        QTest::addColumn<QList<int>>("waits"); // what each is told
        QTest::newRow("a burst") << QList<int>{0, 0, 0, 0, 0, 0}
                                 << QList<int>{0, 0, 0, 0, 250, 250};
        QTest::newRow("told waits kept")
            << QList<int>{0, 0, 0, 0, 0, 250, 500, 510} << QList<int>{0, 0, 0, 0, 250, 0, 0, 240};
        QTest::newRow("slow enough")
            << QList<int>{0, 250, 500, 750, 1000, 1250} << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("full again after a pause")
            << QList<int>{0, 0, 0, 0, 5000, 5000, 5000, 5000, 5000}
            << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 250};
    }
    void requestPace()
    {
        QFETCH(QList<int>, asked);
        QFETCH(QList<int>, waits);
        kq::core::RequestPace pace(std::chrono::milliseconds(250));
        QList<int> told;
        for (int at : asked)
            told << int(pace.take(std::uint64_t(at) + 100000)); // libre's clock starts anywhere
        QCOMPARE(told, waits);
    }

    // Prefill is 320 samples, two frames of 160. A read with true reports a full frame even when
    // it filled it with silence; with false it reports only real samples. The first read finds 160
    // of 320 and plays silence, the second has 320 and plays the frame, the third drains the rest.
    void jitterRingPlaysAfterPrefill()
    {
        JitterRing ring(320, 1600);
        std::array<std::int16_t, 160> out{};
        std::array<std::int16_t, 160> frame{};
        frame.fill(7);
        ring.write(frame);
        // Not enough for the prefill: silence, but always a full frame.
        QCOMPARE(ring.read(out, true), out.size());
        QVERIFY(std::all_of(out.begin(), out.end(), [](auto s) { return s == 0; }));
        ring.write(frame);
        QCOMPARE(ring.read(out, true), out.size());
        QVERIFY(std::all_of(out.begin(), out.end(), [](auto s) { return s == 7; }));
        QCOMPARE(ring.read(out, false), std::size_t(160));
        // Dry: silence again, and an underrun counted.
        QCOMPARE(ring.read(out, false), std::size_t(0));
        // Only the dry read counts as an underrun; the silent read while still prefilling did not.
        QCOMPARE(ring.underruns(), std::uint64_t(1));
    }

    // With 3000 samples written at once and 1600 as the second argument, the first read starts at
    // sample 3000 − 320 = 2680 and leaves 160 of the kept 320.
    void jitterRingBoundsTheDelay()
    {
        JitterRing ring(320, 1600);
        std::vector<std::int16_t> burst(3000);
        for (std::size_t i = 0; i < burst.size(); ++i)
            burst[i] = static_cast<std::int16_t>(i);
        ring.write(burst);
        std::array<std::int16_t, 160> out{};
        ring.read(out, true);
        // It skipped to the newest audio, keeping only the prefill's worth of delay.
        QCOMPARE(out[0], std::int16_t(3000 - 320));
        QCOMPARE(ring.size(), std::size_t(160));
    }

    void jitterRingAcrossThreads()
    {
        // One producer, one consumer: every sample arrives once and in order.
        JitterRing ring(0, JitterRing::kCapacity);
        constexpr int total = 200000;
        std::atomic<bool> done{false};
        std::thread producer([&] {
            std::int16_t next = 0;
            int sent = 0;
            while (sent < total) {
                std::array<std::int16_t, 37> chunk{};
                for (auto& s : chunk)
                    s = next++;
                const std::size_t before = ring.size();
                // When the chunk would bring the fill to kCapacity - 1 or more, the producer
                // yields and rewinds `next` by the chunk's length, so the retry regenerates the
                // same 37 values and the sequence stays unbroken.
                if (before + chunk.size() >= JitterRing::kCapacity - 1) {
                    std::this_thread::yield();
                    next = static_cast<std::int16_t>(next - chunk.size());
                    continue;
                }
                ring.write(chunk);
                sent += int(chunk.size());
            }
            done = true;
        });
        std::int16_t expected = 0;
        int received = 0;
        bool ordered = true;
        std::array<std::int16_t, 64> out{};
        // Reading goes on until the producer is done and the ring is empty; `done` is set only
        // after the last write, so nothing is left unread.
        while (!done || ring.size() > 0) {
            const std::size_t n = ring.read(out, false);
            for (std::size_t i = 0; i < n; ++i)
                ordered = ordered && out[i] == expected++;
            received += int(n);
        }
        producer.join();
        QVERIFY(ordered);
        // At least, not exactly: the producer sends whole chunks of 37, ending at 5406 × 37 =
        // 200022 samples.
        QVERIFY(received >= total);
    }

    // Sequence numbers in arrival order (each packet 160 samples, its timestamp in step with
    // the number unless given as a count of packets), and where each goes.
    void rtpSequence_data()
    {
        QTest::addColumn<QList<int>>("arrivals");
        QTest::addColumn<QList<int>>("times"); // empty: the numbers
        // One letter per arrival: y played in order, g after a kept gap, l late into its
        // place, n dropped.
        QTest::addColumn<QString>("played");
        QTest::newRow("in order") << QList<int>{10, 11, 12, 13} << QList<int>() << "yyyy";
        QTest::newRow("losses") << QList<int>{10, 11, 15, 2000} << QList<int>() << "yygy";
        // Trace: 10 plays; 12 leaves 11 as a kept gap (g); 11 then fills that place (l); the
        // second 12 is a duplicate and dropped (n); 13 plays on.
        QTest::newRow("late and repeated")
            << QList<int>{10, 12, 11, 12, 13} << QList<int>() << "yglny";
        QTest::newRow("adjacent swaps")
            << QList<int>{10, 12, 11, 14, 13} << QList<int>() << "yglgl";
        QTest::newRow("two slots late")
            << QList<int>{10, 11, 13, 14, 12, 15} << QList<int>() << "yygyly";
        // Only small gaps are kept: 15 after 11 leaves a gap (g), but 17 after 10 plays straight
        // on (y), and 11 then comes too late and is dropped.
        QTest::newRow("later than the window")
            << QList<int>{10, 17, 11, 18} << QList<int>() << "yyny";
        QTest::newRow("wrap") << QList<int>{65534, 65535, 0, 1} << QList<int>() << "yyyy";
        // A number far behind is dropped once; the next consecutive number after it is taken as
        // the new run, and the stream plays on from there.
        QTest::newRow("jump back under the same source")
            << QList<int>{20000, 20001, 10001, 10002, 10003, 10004} << QList<int>() << "yynyyy";
        QTest::newRow("jump back by 60")
            << QList<int>{20000, 20001, 19941, 19942, 19943} << QList<int>() << "yynyy";
        QTest::newRow("jump back by 100")
            << QList<int>{20000, 20001, 19901, 19902} << QList<int>() << "yyny";
        QTest::newRow("forward jump over half the range")
            << QList<int>{100, 101, 40000, 40001, 40002} << QList<int>() << "yynyy";
        QTest::newRow("stray packet far away, then the stream goes on")
            << QList<int>{100, 101, 30000, 102, 103} << QList<int>() << "yynyy";
        // Renumbered while the clock runs on: not late packets, however few numbers back.
        QTest::newRow("jump back by 20, the clock going on")
            << QList<int>{100, 101, 102, 103, 84, 85} << QList<int>{100, 101, 102, 103, 104, 105}
            << "yyyyyy";
        QTest::newRow("jump back by 50, the clock going on")
            << QList<int>{100, 101, 102, 52, 53} << QList<int>{100, 101, 102, 103, 104} << "yyyyy";
        // Here the timestamp jumps 48 packets ahead while the number goes 60 back, and the first
        // renumbered packet is dropped as in the rows without a clock.
        QTest::newRow("jump back by 60 after a pause")
            << QList<int>{100, 101, 102, 42, 43, 44} << QList<int>{100, 101, 102, 150, 151, 152}
            << "yyynyy";
        QTest::newRow("forward jump, the clock going on")
            << QList<int>{100, 101, 30000, 30001} << QList<int>{100, 101, 102, 103} << "yyyy";
        // 30000 is dropped and so is 30005, as it does not follow 30000; only 30006, following
        // 30005, confirms the jump.
        QTest::newRow("jump confirmed only by the next number")
            << QList<int>{100, 101, 30000, 30005, 30006} << QList<int>() << "yynny";
    }
    void rtpSequence()
    {
        QFETCH(QList<int>, arrivals);
        QFETCH(QList<int>, times);
        QFETCH(QString, played);
        using Kind = RtpSequence::Placement::Kind;
        RtpSequence sequence;
        QString got;
        for (qsizetype i = 0; i < arrivals.size(); ++i) {
            const int seq = arrivals[i];
            // Timestamps count 160 samples per packet: sequence 12 without a `times` entry is
            // stamped 1920.
            const int time = times.isEmpty() ? seq : times[i];
            const auto placed = sequence.place(static_cast<std::uint16_t>(seq),
                                               static_cast<std::uint32_t>(time) * 160, 160);
            switch (placed.kind) {
            case Kind::Drop:
                got += 'n';
                break;
            case Kind::Late:
                got += 'l';
                break;
            case Kind::Append:
                got += placed.gap > 0 ? 'g' : 'y';
                break;
            }
        }
        QCOMPARE(got, played);
    }

    // Filters are comma-separated: a bare level sets the default, target=level overrides it for
    // one target, and a bare target enables every level for it, as the "bare target" row shows
    // with Trace passing under an error default. Level words that are not recognised do not hide a
    // core warning.
    void loggingFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("enabled");
        using L = kq::core::CoreLogLevel;
        QTest::newRow("default keeps core info") << "warn,palvox_core=info"
                                                 << "palvox_core" << int(L::Info) << true;
        QTest::newRow("default hides core debug") << "warn,palvox_core=info"
                                                  << "palvox_core" << int(L::Debug) << false;
        QTest::newRow("default hides library info") << "warn,palvox_core=info"
                                                    << "libre" << int(L::Info) << false;
        QTest::newRow("library warnings") << "warn,palvox_core=info"
                                          << "libre" << int(L::Warn) << true;
        QTest::newRow("off") << "off"
                             << "palvox_core" << int(L::Error) << false;
        QTest::newRow("bare target") << "error,libre"
                                     << "libre" << int(L::Trace) << true;
        QTest::newRow("unknown level ignored") << "loud,palvox_core=shout"
                                               << "palvox_core" << int(L::Warn) << true;
    }
    void loggingFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, target);
        QFETCH(int, level);
        QFETCH(bool, enabled);
        kq::core::initLogging(filter);
        // The filter is reported back exactly as given, not normalised.
        QCOMPARE(kq::core::loggingFilter(), std::optional<QString>(filter));
        QCOMPARE(kq::core::coreLogEnabled(target, kq::core::CoreLogLevel(level)), enabled);
    }

    // coreLog writes under the target palvox_core, so with this filter the Info line reaches the
    // sink and the Debug line does not.
    void loggingReachesTheSink()
    {
        kq::core::initLogging("warn,palvox_core=info");
        QStringList lines;
        kq::core::setLogSink([&](kq::core::CoreLogLevel, const QString& target, const QString& m) {
            lines << target + ": " + m;
        });
        kq::core::coreLog(kq::core::CoreLogLevel::Info, "shown");
        kq::core::coreLog(kq::core::CoreLogLevel::Debug, "hidden");
        // The sink captures `lines` by reference; clearing it before the list goes out of scope
        // keeps later logging from writing into a destroyed list.
        kq::core::setLogSink({});
        QCOMPARE(lines, QStringList{"palvox_core: shown"});
    }

    // libre's own complaints, printed by it with its printf, follow the sink and the filter.
    void libreLinesReachTheSink_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("shown") << "warn" << QStringList{"libre: sip: msg decode err: 7"};
        QTest::newRow("filtered out") << "warn,libre=error" << QStringList{};
    }
    // re_fprintf output arrives under the target libre with its trailing newline gone, and is
    // filtered like any other line: libre=error hides this one.
    void libreLinesReachTheSink()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, lines);
        kq::core::initLogging(filter);
        QStringList got;
        kq::core::setLogSink([&](kq::core::CoreLogLevel, const QString& target, const QString& m) {
            got << target + ": " + m;
        });
        re_fprintf(stderr, "sip: msg decode err: %d\n", 7);
        kq::core::setLogSink({});
        // Resetting to "warn" after each row leaves the next test a known filter.
        kq::core::initLogging("warn");
        QCOMPARE(got, lines);
    }

    // A bare host gets port 5061 when TLS is set; without TLS or a transport parameter the
    // transport is TCP. A ;transport=udp parameter selects UDP, and a bracketed IPv6 host comes
    // back without brackets.
    void server_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("transport");
        using T = kq::core::SipServer::Transport;
        QTest::newRow("tcp") << "pbx.test:5070" << false << "pbx.test" << 5070 << int(T::Tcp);
        QTest::newRow("tls default port")
            << "pbx.test" << true << "pbx.test" << 5061 << int(T::Tls);
        QTest::newRow("udp") << "10.0.0.1:5060;transport=udp" << false << "10.0.0.1" << 5060
                             << int(T::Udp);
        QTest::newRow("ipv6") << "[::1]:5080" << false << "::1" << 5080 << int(T::Tcp);
    }
    void server()
    {
        QFETCH(QString, server);
        QFETCH(bool, tls);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, transport);
        // Only the first field and the TLS flag change between rows; the other settings are the
        // same for all.
        const auto parsed = kq::core::SipServer::parse({server, {}, "u", "p", tls, {}, false});
        QCOMPARE(parsed.host, host);
        QCOMPARE(int(parsed.port), port);
        QCOMPARE(int(parsed.transport), transport);
    }
};

QTEST_GUILESS_MAIN(CoreUnitTest)
#include "CoreUnitTest.moc"
