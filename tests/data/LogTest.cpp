/*
 * Tests the logging path from end to end. logging::stderrLine builds the text line. log() writes
 * that line to descriptor 2 and sends the same entry, with its fields, as one datagram to the
 * socket of the shared JournalWriter. JournalWriter::encode builds that datagram. FakeJournal
 * binds a datagram socket in a temporary directory, so a test can point the writer at it and read
 * back what was sent.
 */
#include "data/Log.h"
#include "fakes/StderrCapture.h"
#include "platform/JournalWriter.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <fcntl.h>
#include <latch>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace kq;

namespace {

// A journal socket bound at a temporary path; reads only when asked.
class FakeJournal {
public:
    // Binds a non-blocking Unix datagram socket at the given path. bound records whether bind
    // worked, and tests check it before pointing the writer here.
    explicit FakeJournal(const QString& path) : path(path.toUtf8())
    {
        // SOCK_NONBLOCK makes recv in drain() return -1 once the queue is empty instead of
        // waiting, and that ends its loop.
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, this->path.constData(), size_t(this->path.size()));
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~FakeJournal() { ::close(fd); }
    // Takes every datagram queued so far, one entry per recv, each up to 64 KiB. It never waits,
    // so an empty list means nothing was sent before the call.
    QList<QByteArray> drain()
    {
        QList<QByteArray> entries;
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            entries.append(QByteArray(buf, n));
        return entries;
    }
    // Kept as bytes so it can go straight to JournalWriter::setSocketPath.
    QByteArray path;
    int fd = -1;
    bool bound = false;
};

} // namespace

class LogTest : public QObject {
    Q_OBJECT

private slots:
    // The line is the time of day in UTC with milliseconds, the category in brackets, a space, the
    // message and a newline. The date never appears, so two days at the same time give the same
    // line.
    void stderrLineFormat_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");

        const QDateTime t(QDate(2024, 5, 1), QTime(9, 41, 7, 250), Qt::UTC);
        QTest::newRow("plain") << t << "api"
                               << "HTTP 500" << QByteArray("09:41:07.250 [api] HTTP 500\n");
        // An empty message still keeps the space after the bracket, before the newline.
        QTest::newRow("empty message") << t << "call"
                                       << "" << QByteArray("09:41:07.250 [call] \n");
        QTest::newRow("non-ascii") << t << "live" << QString::fromUtf8("Änna ☎ 你好")
                                   << QByteArray("09:41:07.250 [live] ") +
                                          QString::fromUtf8("Änna ☎ 你好").toUtf8() + "\n";
        QTest::newRow("another day, same time")
            << QDateTime(QDate(2031, 12, 24), QTime(9, 41, 7, 250), Qt::UTC) << "api"
            << "HTTP 500" << QByteArray("09:41:07.250 [api] HTTP 500\n");
        // 23:00:00.005 at one hour east of UTC (offset 3600 s) is 22:00:00.005 in UTC, and that is
        // what the line must show.
        QTest::newRow("local offset shown in UTC")
            << QDateTime(QDate(2024, 5, 1), QTime(23, 0, 0, 5), QTimeZone(3600)) << "sip"
            << "x" << QByteArray("22:00:00.005 [sip] x\n");
        QTest::newRow("midnight") << QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC) << "sip"
                                  << "y" << QByteArray("00:00:00.000 [sip] y\n");
    }
    void stderrLineFormat()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, category);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        QCOMPARE(logging::stderrLine(now, category, message), expected);
    }

    // log() writes the line to fd 2 and the entry, with its fields, to the journal.
    void logWritesStderrAndJournal()
    {
        QTemporaryDir dir;
        FakeJournal journal(dir.filePath("journal"));
        QVERIFY(journal.bound);
        // The writer is process-wide, so it is pointed at the test socket here and set back at the
        // end.
        JournalWriter::instance().setSocketPath(journal.path);
        kq::fakes::StderrCapture capture;
        // At error level the journal entry must carry PRIORITY=3, the syslog number for errors.
        // The dash and umlaut must arrive as the same UTF-8 in both outputs.
        log("call", QString::fromUtf8("dial 201 — Änna"), LogLevel::Error);
        const QByteArray line = capture.read();
        // The real clock is used here, so only the shape of the time is checked.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[call\\] "))
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
                 line.constData());
        QVERIFY(line.endsWith(QString::fromUtf8("dial 201 — Änna\n").toUtf8()));

        const auto entries = journal.drain();
        QCOMPARE(entries.size(), 1);
        const QByteArray& e = entries.first();
        for (const char* field : {"PRIORITY=3\n", "SYSLOG_IDENTIFIER=palvox-kq\n",
                                  "SUBSYSTEM=net.palvox.kq\n", "CATEGORY=call\n"})
            QVERIFY2(e.contains(field), field);
        QVERIFY(e.contains(QString::fromUtf8("MESSAGE=dial 201 — Änna\n").toUtf8()));
        // Sets the shared writer back to the system journal socket, so later tests do not send to
        // a path that goes away with dir.
        JournalWriter::instance().setSocketPath("/run/systemd/journal/socket");
    }

    // Text from a server or a peer cannot start a line of its own, in the journal or on
    // stderr: control characters are written as escapes.
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("forged line")
            << QStringLiteral("idle\n20:59:59.000 [api] refresh token rejected; signed out")
            << QByteArray("idle\\n20:59:59.000 [api] refresh token rejected; signed out");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QByteArray("a\\rb");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tb");
        QTest::newRow("terminal escape") << QStringLiteral("\x1b[2Jx") << QByteArray("\\x1b[2Jx");
        QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x") << QByteArray("\\x00x");
        QTest::newRow("delete") << QStringLiteral("a\x7f") << QByteArray("a\\x7f");
        QTest::newRow("next line (C1)")
            << QStringLiteral("a") + QChar(0x85) + QStringLiteral("b") << QByteArray("a\\x85b");
        QTest::newRow("line separator")
            << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") << QByteArray("a\\u2028b");
        QTest::newRow("right-to-left override")
            << QStringLiteral("a") + QChar(0x202e) + QStringLiteral("b") << QByteArray("a\\u202eb");
        QTest::newRow("left-to-right embedding")
            << QStringLiteral("a") + QChar(0x202a) + QStringLiteral("b") << QByteArray("a\\u202ab");
        QTest::newRow("first strong isolate, pop")
            << QString(QChar(0x2068)) + QStringLiteral("b") + QChar(0x2069)
            << QByteArray("\\u2068b\\u2069");
        QTest::newRow("left-to-right mark kept")
            << QStringLiteral("a") + QChar(0x200e) << QStringLiteral("a\u200e").toUtf8();
        QTest::newRow("printable text kept")
            << QString::fromUtf8("Änna \\n ☎") << QString::fromUtf8("Änna \\n ☎").toUtf8();
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        FakeJournal journal(dir.filePath("journal"));
        QVERIFY(journal.bound);
        JournalWriter::instance().setSocketPath(journal.path);
        kq::fakes::StderrCapture capture;
        log("live", message, LogLevel::Error);
        const QByteArray line = capture.read();
        // Exactly one newline shows that the forged text did not start a second line on stderr.
        QCOMPARE(line.count('\n'), 1);
        QVERIFY2(line.endsWith(" [live] " + written + "\n"), line.constData());
        const auto entries = journal.drain();
        QCOMPARE(entries.size(), 1);
        // The journal must hold the same escaped text in the plain KEY=value form.
        QVERIFY2(entries.first().contains("MESSAGE=" + written + "\n"),
                 entries.first().constData());
        JournalWriter::instance().setSocketPath("/run/systemd/journal/socket");
    }

    // A level switched off for the journal still gives the stderr line.
    void disabledLevelStillWritesStderr()
    {
        QTemporaryDir dir;
        FakeJournal journal(dir.filePath("journal"));
        JournalWriter::instance().setSocketPath(journal.path);
        // Disables the info level of the logging category that log() uses for "quiet". The journal
        // gets nothing at that level, while stderr still does.
        QLoggingCategory::setFilterRules(QStringLiteral("net.palvox.kq.quiet.info=false"));
        kq::fakes::StderrCapture capture;
        log("quiet", "hello", LogLevel::Info);
        QVERIFY(capture.read().endsWith(" [quiet] hello\n"));
        // drain() does not wait, so an empty result means log() sent nothing.
        QVERIFY(journal.drain().isEmpty());
        // Error stays enabled under the rule, so exactly this one entry reaches the journal.
        log("quiet", "broken", LogLevel::Error);
        QCOMPARE(journal.drain().size(), 1);
        // An empty rule string clears the filter for later tests.
        QLoggingCategory::setFilterRules(QString());
        JournalWriter::instance().setSocketPath("/run/systemd/journal/socket");
    }

    // Standard error is a pipe nobody reads for a while (a terminal paused, a collector that
    // lags): log() never waits for it. What does not fit is dropped, and once it is read again
    // the next line says how many were.
    void stderrNotReadHoldsNobody()
    {
        // Stderr is replaced by a pipe whose write end blocks when full. The read end is made
        // non-blocking, so drain() returns as soon as the pipe is empty.
        int ends[2];
        QVERIFY(::pipe(ends) == 0); // blocking, as a terminal's or a collector's is
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        const auto drain = [&ends] {
            QByteArray out;
            char buf[4096];
            for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
                out.append(buf, n);
            return out;
        };
        std::atomic<bool> done{false};
        // 2000 lines of about 100 bytes each come from another thread. The test thread can then
        // wait without reading, as a stalled terminal would.
        std::thread flood([&done] {
            for (int i = 0; i < 2000; ++i) // 200 KB, three times what the pipe holds
                log("flood", QStringLiteral("line %1 ").arg(i) + QString(90, 'x'));
            done = true;
        });
        // Waits up to 10 s without reading. finished is true only if every log() call returned
        // while nobody read.
        const bool finished = QTest::qWaitFor([&done] { return done.load(); }, 10000);
        QByteArray written;
        // If the writer is stuck on the pipe, reading here lets it go. join() can then return, and
        // the test fails on finished instead of hanging.
        while (!done) // a writer that waits is let go of
            written += drain();
        flood.join();
        written += drain();
        log("flood", "read again");
        written += drain();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(ends[0]);
        QVERIFY(finished);
        QVERIFY2(written.contains("lines not written here"), written.right(300).constData());
        QVERIFY(written.endsWith("[flood] read again\n"));
        // A flood line ends in x, and the only other endings allowed are those of the notice and
        // the last line. A line cut short would end otherwise.
        for (const QByteArray& line : written.split('\n'))
            QVERIFY2(line.isEmpty() || line.endsWith('x') || line.endsWith("in time") ||
                         line.endsWith("read again"),
                     line.constData()); // whole lines only
    }

    void oneLoggerPerCategoryUnderRace()
    {
        kq::fakes::StderrCapture capture; // keep the test output readable
        for (int round = 0; round < 20; ++round) {
            // Each round uses a new category, so exactly one logger must be added however the two
            // threads interleave.
            const int before = logging::loggerCount();
            const QString category = QStringLiteral("race%1").arg(round);
            // The latch releases both threads together, so their first log() calls for the
            // category race.
            std::latch start(2);
            auto worker = [&] {
                start.arrive_and_wait();
                log(category, "first");
            };
            std::thread a(worker), b(worker);
            a.join();
            b.join();
            QCOMPARE(logging::loggerCount(), before + 1);
        }
        capture.read();
    }

    // Nobody reads the socket: the writer drops entries once it is full and never blocks.
    void journalWriterNeverBlocks()
    {
        QTemporaryDir dir;
        FakeJournal stuck(dir.filePath("stuck"));
        QVERIFY(stuck.bound);
        // A local writer, not the shared one, so its path changes do not reach other tests.
        JournalWriter writer;
        writer.setSocketPath(stuck.path);
        int dropped = 0;
        const QByteArray big(4000, 'x');
        // 5000 datagrams of 4000 bytes, about 20 MB, overflow the unread queue. Each dropped entry
        // makes send() return false instead of waiting.
        for (int i = 0; i < 5000; ++i)
            dropped += writer.send({{"MESSAGE", big}}) ? 0 : 1;
        QVERIFY(dropped > 0);

        // A path with no socket, and a path longer than sockaddr_un can hold, must both make
        // send() report failure.
        writer.setSocketPath(dir.filePath("missing").toUtf8());
        QVERIFY(!writer.send({{"MESSAGE", "x"}}));
        writer.setSocketPath(QByteArray(200, 'a')); // longer than a socket path can be
        QVERIFY(!writer.send({{"MESSAGE", "x"}}));
    }

    void journalEncodesMultilineValues()
    {
        // A value containing a newline uses the binary form: the key, a newline, the length as 8
        // little-endian bytes, the bytes, then a newline. "two\nlines" is 9 bytes, hence the 9. A
        // plain value keeps KEY=value\n.
        const QByteArray out = JournalWriter::encode({{"A", "one"}, {"MESSAGE", "two\nlines"}});
        QByteArray expected("A=one\nMESSAGE\n");
        const char size[8] = {9, 0, 0, 0, 0, 0, 0, 0};
        expected.append(size, 8);
        expected += "two\nlines\n";
        QCOMPARE(out, expected);
    }
};

QTEST_GUILESS_MAIN(LogTest)
#include "LogTest.moc"
