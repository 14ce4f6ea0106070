#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace kq::devpbx {

// baresip as the far end of test calls: headless, in a throwaway HOME, with accounts that
// register at a SipEdge over UDP. It plays a sine tone as its microphone, records what it
// hears to WAV files, and takes commands and reports events over its ctrl_tcp JSON interface.
class FarEnd {
public:
    struct Account {
        QString user;
        QString password;
        bool autoAnswer = true;
        bool srtp = false; // SRTP (SDES) required on its calls
    };

    // `edgeUdpPort`: where the accounts register. `toneHz`: the tone it sends.
    FarEnd(QList<Account> accounts, quint16 edgeUdpPort, int toneHz = 1000);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    // Starts baresip and waits until every account registered; false with error() otherwise.
    bool start();
    void stop(); // by PID
    // Freezes baresip (SIGSTOP) and lets it go on (SIGCONT): a far end that goes silent
    // without a word, as behind a dead network, and comes back with what queued meanwhile.
    void pause();
    void resume();
    QString error() const { return m_error; }

    // Sends one command ("dial", "hangup", "accept", ...) and waits for its response.
    QJsonObject command(const QString& name, const QString& params = {});
    // Waits (spinning the event loop) for an event of `type` that arrived since the last
    // takeEvent of that type; returns it, or an empty object on timeout.
    QJsonObject waitEvent(const QString& type, int timeoutMs = 30000);
    // Every event seen so far.
    QList<QJsonObject> events() const { return m_events; }
    // baresip's console output so far.
    QByteArray output() const;
    // The local addresses of the UDP sockets baresip has open now.
    QList<QHostAddress> udpAddresses() const;
    // The WAV files baresip wrote of what it decoded ("-dec.wav") on its calls.
    QStringList decodedRecordings() const;

private:
    void readControl();

    QList<Account> m_accounts;
    quint16 m_edgePort;
    int m_toneHz;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QTcpSocket m_control;
    quint16 m_controlPort = 0;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    QList<QJsonObject> m_responses;
    QString m_error;
    mutable QByteArray m_output;
    int m_token = 0;
};

} // namespace kq::devpbx
