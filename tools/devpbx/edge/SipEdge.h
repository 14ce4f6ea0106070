#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kq::devpbx {

// A Kamailio registrar and proxy on loopback ports of its own, for tests and the dev PBX: UDP,
// TCP and TLS (certificates of a throwaway CA made with openssl at start), digest
// authentication of REGISTER and INVITE with plain-text test passwords, record-routing so that
// in-dialog requests come back over each party's own connection.
class SipEdge {
public:
    struct User {
        QString name;
        QString password;
    };
    enum class Transport { Udp, Tcp, Tls };

    explicit SipEdge(QList<User> users);
    ~SipEdge();
    SipEdge(const SipEdge&) = delete;
    SipEdge& operator=(const SipEdge&) = delete;

    // Writes the config and certificates (first time) and starts Kamailio; false with a reason
    // in error() when it did not come up.
    bool start();
    // Stops Kamailio by its PID and waits for it to end.
    void stop();
    // Kills Kamailio and all its children at once (SIGKILL, as a crash would) and waits until
    // its ports are free; start() then brings it back on the same ports with the same users.
    void kill();
    // kill(), then start(); false as start().
    bool restart();
    bool running() const;
    QString error() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port(Transport transport) const;
    // "127.0.0.1:port", with ";transport=udp" for UDP (the core's form).
    QString server(Transport transport) const;
    QString caFile() const;
    // The name in the server certificate (besides 127.0.0.1).
    static QString serverName() { return QStringLiteral("edge.kq.test"); }
    // A second CA that did not sign the server certificate.
    QString foreignCaFile() const;
    // Kamailio's output so far (one line per request it saw: "KQ <method> <from user>").
    QByteArray log() const;
    // How many requests of `method` from `user` it has seen.
    int requestCount(const QString& method, const QString& user) const;

private:
    bool launch(); // Kamailio on the configured ports, until they accept connections
    bool makeCertificates();
    bool portsFree() const;
    void writeConfig();

    QList<User> m_users;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_udp = 0;
    quint16 m_tcp = 0;
    quint16 m_tls = 0;
    QString m_error;
    mutable QByteArray m_log;
};

// Free loopback port numbers, each free for both UDP and TCP when asked.
quint16 freeLoopbackPort(bool udpToo);

} // namespace kq::devpbx
