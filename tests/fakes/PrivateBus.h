#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kq {

// A D-Bus session bus of its own that starts no services but those a test puts in its service
// folder: on it, names such as org.freedesktop.secrets or org.freedesktop.Notifications have no
// owner unless a test registers one. Stopped when destroyed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Waits (up to 10 s) until the bus accepts connections. With `serviceDir`, the bus starts
    // the services whose files are in it when they are called.
    bool start(const QString& serviceDir = {});
    // "unix:path=..."; valid before start(), so a test can also point at a bus that is not there.
    QString address() const { return m_address; }
    // What the daemon, and every service it started, wrote to standard error so far.
    QString errorOutput();

private:
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_daemon;
    QByteArray m_errorOutput;
};

} // namespace kq
