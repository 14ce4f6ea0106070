#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace kq {

// Writes entries to the systemd journal's native socket without ever blocking.
// journald can stall (or the socket can exist with nobody reading it); a log call must never
// stall a call's audio or the GUI, so a full or missing socket drops the entry.
class JournalWriter {
public:
    using Field = QPair<QByteArray, QByteArray>;

    static JournalWriter& instance();

    // Path of the journal's datagram socket; the default is /run/systemd/journal/socket.
    void setSocketPath(const QByteArray& path);

    // Sends one entry. Field names must be journal field names (upper case, digits, '_').
    // Returns false when the entry was dropped.
    bool send(const QList<Field>& fields);

    JournalWriter();
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    static QByteArray encode(const QList<Field>& fields);

private:
    int m_fd = -1;
    QByteArray m_path;
};

} // namespace kq
