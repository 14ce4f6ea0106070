/*
 * Checks that SipStreamReader cuts a SIP byte stream into messages the same way however the bytes
 * are split. Each data row gives an input stream, the bytes expected to be passed on, the status
 * lines of the answers expected back, and whether the stream ends in a fault. The frames test
 * feeds every stream three ways: whole, in 7-byte pieces, and byte by byte. It gathers messages
 * and answers as it goes and stops at the first fault.
 */
#include "core/SipStreamReader.h"

#include <QTest>

using kq::core::SipStreamReader;

namespace {

// Builds an OPTIONS request that carries callId in both the Via branch and the Call-ID. The extra
// headers go just before Content-Length, which is the body's size, or 0 when the body is empty.
// For example, the body "hello\r\n\r\nworld" gets Content-Length: 14.
QByteArray options(const QByteArray& callId, const QByteArray& extra = {},
                   const QByteArray& body = {})
{
    return "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-" +
           callId +
           "\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=b\r\n"
           "To: <sip:alice@127.0.0.1>\r\nCall-ID: " +
           callId + "\r\nCSeq: 1 OPTIONS\r\n" + extra +
           (body.isEmpty() ? QByteArray("Content-Length: 0\r\n")
                           : "Content-Length: " + QByteArray::number(body.size()) + "\r\n") +
           "\r\n" + body;
}

// A 200 answer whose length is given in the compact header form "l: 0"; the rows expect it to be
// passed on whole.
const QByteArray okResponse = "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-r\r\n"
                              "From: <sip:alice@127.0.0.1>;tag=a\r\nTo: <sip:alice@127.0.0.1>\r\n"
                              "Call-ID: r\r\nCSeq: 2 REGISTER\r\nl: 0\r\n\r\n";

} // namespace

// How the stream is cut into messages, whatever the chunks it arrives in.
class SipStreamReaderTest : public QObject {
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("passed");   // what libre gets
        QTest::addColumn<QStringList>("answers"); // status lines sent back
        QTest::addColumn<bool>("fault");
        const QByteArray a = options("a");
        const QByteArray b = options("b", "Content-Type: text/plain\r\n", "hello\r\n\r\nworld");
        // The CRLF keepalives before and between messages are passed on exactly as they came. b's
        // body holds a blank line, so only its Content-Length can tell where it ends.
        QTest::newRow("messages and keepalives back to back")
            << QByteArray("\r\n\r\n" + a + "\r\n" + b + okResponse)
            << QByteArray("\r\n\r\n" + a + "\r\n" + b + okResponse) << QStringList() << false;
        // b is missing its last 3 bytes, so nothing is passed, answered or faulted: the reader
        // keeps waiting for the rest.
        QTest::newRow("body still on its way")
            << b.left(b.size() - 3) << QByteArray() << QStringList() << false;
        // A request with no Content-Length gets 400 and is dropped, and the message after it is
        // still found and passed on.
        QTest::newRow("no Content-Length") << options("c").replace("Content-Length: 0\r\n", "") + a
                                           << a << QStringList{"SIP/2.0 400 Bad Request"} << false;
        // An ACK with a CSeq that is not a number is dropped without an answer, because ACK is
        // never answered in SIP.
        QTest::newRow("malformed ACK is not answered")
            << QByteArray("ACK sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1"
                          "\r\nCall-ID: d\r\nCSeq: x ACK\r\nContent-Length: 0\r\n\r\n") +
                   a
            << a << QStringList() << false;
        // A response whose status code has four digits is dropped without an answer.
        QTest::newRow("malformed response is dropped")
            << QByteArray("SIP/2.0 2000 OK\r\nContent-Length: 0\r\n\r\n") + a << a << QStringList()
            << false;
        // A 70 KB body gets 413, the whole message is skipped, and the request after it is still
        // passed on.
        QTest::newRow("oversized request is skipped")
            << options("e", "Content-Type: text/plain\r\n", QByteArray(70 * 1024, 'e')) + a << a
            << QStringList{"SIP/2.0 413 Request Entity Too Large"} << false;
        // A request URI of another scheme gets 416; no second message follows here, so nothing is
        // passed.
        QTest::newRow("request URI of another scheme")
            << options("f").replace("OPTIONS sip:", "OPTIONS mailto:") << QByteArray()
            << QStringList{"SIP/2.0 416 Unsupported URI Scheme"} << false;
        // Only the request URI's scheme is checked: a tel URI in From is passed unchanged.
        QTest::newRow("tel URI in From")
            << options("g").replace("<sip:bob@", "<tel:+4930")
            << options("g").replace("<sip:bob@", "<tel:+4930") << QStringList() << false;
        // Binary bytes between messages are skipped like any other text; only a line that never
        // ends gives the stream up.
        QTest::newRow("binary bytes with no message start yet")
            << a + "\x01\x02\x03 garbage" << a << QStringList() << false;
        // Nine thousand bytes with no line end go past the start-line limit, and the stream gives
        // up with a fault.
        QTest::newRow("start line beyond 8 KB")
            << "OPTIONS sip:" + QByteArray(9000, 'a') << QByteArray() << QStringList() << true;
        // The same fault comes from a line of control bytes that never ends.
        QTest::newRow("a line that never ends")
            << QByteArray(9000, '\x01') << QByteArray() << QStringList() << true;
        // A 300-byte word followed by CRLF is skipped as junk, with no fault and no answer.
        QTest::newRow("a long line of one word")
            << QByteArray(300, 'A') + "\r\n" + a << a << QStringList() << false;
        // Framed wrong by the sender: what is left over is skipped up to the next start line.
        const QByteArray shortLength =
            options("i", "Content-Type: text/plain\r\n", "hello there\r\n")
                .replace("Content-Length: 13", "Content-Length: 2");
        // The real body "hello there\r\n" is 13 bytes but the header says 2. So "he" is passed as
        // the body, and the remaining 13 - 2 = 11 bytes are cut from the expected output and
        // skipped up to a's start line.
        QTest::newRow("body beyond a short Content-Length")
            << shortLength + a << shortLength.left(shortLength.size() - 11) + a << QStringList()
            << false;
        // With no Content-Length, the request gets 400, and its body lines are skipped as junk
        // until a begins.
        QTest::newRow("body without Content-Length")
            << options("j").replace("Content-Length: 0\r\n", "") + "hello\r\nthere\r\n" + a << a
            << QStringList{"SIP/2.0 400 Bad Request"} << false;
        // A method made only of token characters is taken as a request and passed unchanged.
        QTest::newRow("long method name")
            << options("k").replace("OPTIONS", "!interesting-Method0123456789_*+`.%indeed'~")
            << options("k").replace("OPTIONS", "!interesting-Method0123456789_*+`.%indeed'~")
            << QStringList() << false;
        // A NUL byte inside the request URI gets 400; the length 11 is given so that the NUL stays
        // in the array.
        QTest::newRow("NUL in the request URI")
            << options("l").replace("sip:alice@", QByteArray("sip:al\0ice@", 11)) + a << a
            << QStringList{"SIP/2.0 400 Bad Request"} << false;
        // Bytes without a line end before a message: skipped up to its start line, inside the
        // line, so that the message is read for itself.
        QTest::newRow("junk without a line end, then a request")
            << QByteArray("garbage") + a << a << QStringList() << false;
        // Spaces inside the junk do not stop the reader from finding the start line that comes
        // after it.
        QTest::newRow("junk words without a line end, then a request")
            << QByteArray("some more garbage ") + a << a << QStringList() << false;
        // A control byte inside the junk is likewise skipped.
        QTest::newRow("junk with a control character, then a request")
            << QByteArray("gar\x01"
                          "bage") +
                   a
            << a << QStringList() << false;
        // Junk before a response is skipped in the same way as junk before a request.
        QTest::newRow("junk without a line end, then a response")
            << QByteArray("garbage ") + okResponse << okResponse << QStringList() << false;
        // Here the control byte sits inside the method of a request line. That is answered with
        // 400 rather than skipped silently.
        QTest::newRow("control character inside the method")
            << options("m").replace("OPTIONS sip:", "OPT\x01IONS sip:") + a << a
            << QStringList{"SIP/2.0 400 Bad Request"} << false;
        // What looks like the start of a message but is not followed by headers is skipped, and
        // the message after it is read.
        QTest::newRow("a request line cut short")
            << QByteArray("OPTIONS sip:alice@127.0.0.1 SIP/2.\r\n") + a << a << QStringList()
            << false;
        // A status line without a reason phrase is skipped, not answered.
        QTest::newRow("a status line without reason")
            << QByteArray("SIP/2.0 200\r\n") + a << a << QStringList() << false;
        // A version with nothing after it is skipped.
        QTest::newRow("the version alone")
            << QByteArray("SIP/2.0\r\n") + a << a << QStringList() << false;
        // A start line of an unknown method with no headers after it is skipped silently.
        QTest::newRow("a start line without headers")
            << QByteArray("FOO bar SIP/2.0\r\n") + a << a << QStringList() << false;
        // A CR with no LF after it does not hold back the message that follows.
        QTest::newRow("a lone CR") << QByteArray("\r") + a << a << QStringList() << false;
        // Explicit sizes keep the NUL bytes in these arrays.
        QTest::newRow("binary bytes")
            << QByteArray("\x00\x01\xfe\xff\x7f", 5) + a << a << QStringList() << false;
        // A whole line of binary bytes, ended by CRLF, is skipped.
        QTest::newRow("a binary line")
            << QByteArray("\x00\x01\x02\x03 \xfe\r\n", 8) + a << a << QStringList() << false;
        // A response whose CSeq number is out of range answers no request of ours.
        QTest::newRow("response with CSeq beyond 2^31")
            << QByteArray(okResponse).replace("CSeq: 2 REGISTER", "CSeq: 4294967296 REGISTER") + a
            << a << QStringList() << false;
        // A request whose CSeq is 2147483648, one past the 32-bit signed range, gets 400, while
        // the response row above is dropped silently.
        QTest::newRow("request with CSeq beyond 2^31")
            << options("n").replace("CSeq: 1 OPTIONS", "CSeq: 2147483648 OPTIONS") + a << a
            << QStringList{"SIP/2.0 400 Bad Request"} << false;
        // A declared length of 99999999 bytes cannot be skipped, so the stream ends with a fault,
        // with nothing passed and no answer.
        QTest::newRow("length beyond what can be skipped")
            << options("h").replace("Content-Length: 0", "Content-Length: 99999999") << QByteArray()
            << QStringList() << true;
    }
    // Uses a fresh reader for each chunk size, so every split of the stream must give the same
    // messages, answers and fault.
    void frames()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, passed);
        QFETCH(QStringList, answers);
        QFETCH(bool, fault);
        // The chunk sizes are the whole stream, 7 bytes, and 1 byte; the 1-byte case splits every
        // CRLF and every header name.
        for (const int chunk : {int(stream.size()), 7, 1}) {
            SipStreamReader reader;
            QByteArray got;
            QStringList statuses;
            bool broken = false;
            // Stops feeding bytes after the first fault, so the bytes after a fault are never
            // read.
            for (qsizetype at = 0; at < stream.size() && !broken; at += chunk) {
                const QByteArray part = stream.mid(at, chunk);
                const SipStreamReader::Output out =
                    reader.read(part.constData(), std::size_t(part.size()));
                got += out.messages;
                for (const QByteArray& answer : out.answers) {
                    // Keeps only the status line of each answer, up to its first CRLF.
                    statuses << QString::fromLatin1(answer.left(answer.indexOf("\r\n")));
                    // Every answer must echo a Call-ID and carry a To tag.
                    QVERIFY2(answer.contains("\r\nCall-ID: ") && answer.contains(";tag="),
                             answer.constData());
                }
                // broken is taken from the latest output only; the loop condition ends the stream
                // as soon as it is set.
                broken = !out.fault.isEmpty();
            }
            QCOMPARE(got, passed);
            QCOMPARE(statuses, answers);
            QCOMPARE(broken, fault);
        }
    }
};

// Runs the tests with no GUI application object.
QTEST_GUILESS_MAIN(SipStreamReaderTest)
#include "SipStreamReaderTest.moc"
