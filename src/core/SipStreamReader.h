#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kq::core {

// Cuts the byte stream of one SIP connection over TCP or TLS into messages (header end,
// then Content-Length) before libre sees it. libre's own reader closes the connection on a
// message it cannot parse, or waits for ever when the stream cannot be framed; here a complete
// message that is malformed or unusual is answered with a 4xx and left out, and only a stream
// that cannot be framed any more is given up. Used on the libre loop, one per connection.
class SipStreamReader {
public:
    // Larger messages are refused (413) and skipped without being buffered.
    static constexpr std::uint64_t kMaxMessage = 64 * 1024;
    // A Content-Length above this cannot be skipped in reasonable time: the stream is broken.
    static constexpr std::uint64_t kMaxSkipped = 4 * 1024 * 1024;

    struct Output {
        QByteArray messages;       // well-formed messages and keepalive CRLFs, in stream order
        QList<QByteArray> answers; // responses to requests left out, to send back as they are
        QStringList notes;         // what was left out and why, for the log
        QString fault;             // set: the stream cannot be framed; close the connection
        int heard = 0;             // complete messages and keepalive CRLFs read, passed or not
        int crlfs = 0;             // of them, keepalive CRLFs (a pong is one)
    };

    // Takes the next bytes of the stream. After a fault, nothing more is read.
    Output read(const char* data, std::size_t size);
    // Whether part of a message is buffered (or a refused body is still being skipped).
    bool pending() const { return !m_buffer.isEmpty() || m_skip > 0; }

private:
    // Looks for the head of the next message; false when more bytes are needed or on a fault.
    bool readHead(Output& out);
    // Leaves out `size` bytes between messages; false (with a fault) once too many were.
    bool skip(qsizetype size, const QString& note, Output& out);
    void take(QByteArray message, qsizetype headSize, bool lengthGiven, Output& out);
    void refuse(const QByteArray& head, int status, const char* reason, const QString& why,
                Output& out);

    QByteArray m_buffer;
    qsizetype m_scanned = 0;    // bytes of the buffer already searched for the head's end
    qsizetype m_headSize = 0;   // of the message at the buffer's start, once its head is complete
    std::uint64_t m_length = 0; // its Content-Length
    bool m_lengthGiven = false;
    std::uint64_t m_skip = 0; // body bytes of a refused message still to come
    qsizetype m_skipped = 0;  // bytes of text between messages skipped since the last head
    bool m_broken = false;
};

} // namespace kq::core
