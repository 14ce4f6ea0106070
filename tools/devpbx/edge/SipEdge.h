#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <optional>

namespace kq::devpbx {

// A Kamailio registrar and proxy on loopback ports of its own, for tests and the dev PBX: UDP,
// TCP and TLS (certificates of a throwaway CA made with openssl at start), digest
// authentication of REGISTER and INVITE with plain-text test passwords, record-routing so that
// in-dialog requests come back over each party's own connection.
//
// It reports the calls it carries (setEventHandler) and routes calls by entries the owner sets
// (setRoute): those are a hosted phone system's rules, kept by the dev PBX's switchboard.
class SipEdge {
public:
    // One report of Kamailio's, split at "|": the first field names it.
    //   register|user|contacts|expires   (after each REGISTER; contacts 0: unregistered)
    //   invite|call-id|from|to|from-tag|display name   (a new call, authenticated)
    //   forward|call-id|target|reason   (always, dnd, offline, busy, noanswer)
    //   reply|call-id|status|to-tag   (provisional and success answers to an INVITE)
    //   final|call-id|status   (the failure the caller gets)
    //   ack|call-id (the dialog is confirmed: only now can the edge end it),
    //   cancel|call-id, bye|call-id|by, hold|call-id|by, resume|call-id|by,
    //   refer|call-id|by|Refer-To
    using EventHandler = std::function<void(const QStringList& fields)>;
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
    // Fixed ports instead of drawn ones (UDP and TCP share one); before the first start().
    void setPorts(quint16 udpTcp, quint16 tls);
    // Called for every report (a datagram from Kamailio to the edge's own loopback port), on
    // the thread that owns the edge, while its event loop runs.
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }
    // Routing entries, "kind::user" -> value: "known::N" (N is a user of the phone system:
    // 480 rather than 404 while it has no device registered), "dnd::N" (refuse its calls
    // busy), "always::N", "busy::N", "offline::N", "noanswer::N" (forward to the value's
    // user), "noanswerS::N" (seconds of ringing before the no-answer rule). Set before start()
    // they are there from the first request; later through Kamailio's control socket, in
    // effect when this returns. An empty value removes the entry.
    bool setRoute(const QString& key, const QString& value);
    // Ends an established call with a BYE to both sides, as the phone system would.
    bool endDialog(const QString& callId, const QString& fromTag, const QString& toTag);

    // Kamailio's output so far (one line per request it saw: "KQ <method> <from user>").
    QByteArray log() const;
    // How many requests of `method` from `user` it has seen.
    int requestCount(const QString& method, const QString& user) const;
    // How many devices `user` has registered now (its contacts in Kamailio's location table);
    // -1 with a reason in error() when Kamailio could not be asked.
    int contactCount(const QString& user);

private:
    bool launch(); // Kamailio on the configured ports, until they accept connections
    bool makeCertificates();
    bool portsFree() const;
    void writeConfig();
    void readOutput() const; // appends Kamailio's output to m_log
    void readReports();      // hands the reports Kamailio sends to m_handler
    // Runs one command on Kamailio's control socket; its answer, or none (error() says why).
    std::optional<QString> control(const QStringList& command);
    // Has Kamailio's UDP worker send the BYEs of a dialog; false with a reason in error().
    bool endInWorker(const QString& callId, const QString& fromTag, const QString& toTag);

    QList<User> m_users;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_udp = 0;
    quint16 m_tcp = 0;
    quint16 m_tls = 0;
    QString m_error;
    mutable QByteArray m_log;
    EventHandler m_handler;
    std::unique_ptr<QUdpSocket> m_reports; // where Kamailio sends its reports
    QHash<QString, QString> m_routes;
    // Only the owner may ask Kamailio to end a dialog: its requests carry this key.
    const QString m_endKey = QString::number(QRandomGenerator::global()->generate64(), 16);
};

// Free loopback port numbers, each free for both UDP and TCP when asked.
quint16 freeLoopbackPort(bool udpToo);

} // namespace kq::devpbx
