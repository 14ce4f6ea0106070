/*
 * Sends log entries as single datagrams to the journal's native socket through one process-wide
 * instance. The socket is made once, non-blocking, and addressed on each send from a path another
 * thread may change, so the path is copied under pathMutex. encode() builds the payload on its
 * own.
 */
#include "platform/JournalWriter.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kq {

namespace {
// Guards m_path between setSocketPath and send, which may run on different threads.
std::mutex pathMutex;
}

JournalWriter& JournalWriter::instance()
{
    static JournalWriter writer;
    return writer;
}

JournalWriter::JournalWriter() : m_path("/run/systemd/journal/socket")
{
    // If socket creation fails, m_fd stays -1 and every send returns false.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

JournalWriter::~JournalWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void JournalWriter::setSocketPath(const QByteArray& path)
{
    std::lock_guard lock(pathMutex);
    m_path = path;
}

QByteArray JournalWriter::encode(const QList<Field>& fields)
{
    QByteArray out;
    for (const auto& [name, value] : fields) {
        out += name;
        // MESSAGE with hi encodes as MESSAGE=hi and a newline. A value holding a newline cannot
        // use the = form, because its newline would end the field.
        if (value.contains('\n')) {
            // Binary-safe form: name, newline, little-endian 64-bit length, value, newline.
            out += '\n';
            char size[8];
            qToLittleEndian<quint64>(quint64(value.size()), size);
            out.append(size, 8);
            out += value;
        } else {
            out += '=';
            out += value;
        }
        out += '\n';
    }
    return out;
}

bool JournalWriter::send(const QList<Field>& fields)
{
    if (m_fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    {
        std::lock_guard lock(pathMutex);
        // The zeroed address keeps a terminating NUL only when the path is shorter than sun_path.
        // A longer path drops the entry rather than being cut.
        if (m_path.isEmpty() || size_t(m_path.size()) >= sizeof(addr.sun_path))
            return false;
        std::memcpy(addr.sun_path, m_path.constData(), size_t(m_path.size()));
    }
    const QByteArray payload = encode(fields);
    const ssize_t sent =
        ::sendto(m_fd, payload.constData(), size_t(payload.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&addr), socklen_t(sizeof(addr)));
    // A full socket makes sendto give -1, so the entry is dropped. A datagram goes whole or not at
    // all.
    return sent == payload.size();
}

} // namespace kq
