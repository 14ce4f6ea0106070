#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kq {

// A D-Bus session bus of its own that can start no services: on it, names such as
// org.freedesktop.secrets or org.freedesktop.Notifications have no owner unless a test
// registers one. Stopped when destroyed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Waits (up to 10 s) until the bus accepts connections.
    bool start();
    // "unix:path=..."; valid before start(), so a test can also point at a bus that is not there.
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_daemon;
};

} // namespace kq
