#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWebSocketProtocol>

class QNetworkRequest;
class QThread;

namespace kq::live {

// The live feed's websocket, run on a network thread of its own so that receiving, assembling
// and checking a message of many megabytes costs the main thread nothing. Made, used and deleted
// on the main thread; what the socket reports arrives there as signals, in the order it
// happened, except the server's pings once a first frame has arrived: those the network thread
// answers itself, so an idle feed costs the main thread nothing. The socket itself lives on until
// its close handshake is over (or the network thread ends), whatever becomes of this object.
class LiveSocket : public QObject {
    Q_OBJECT

public:
    // `network` must outlive this object and keep running until it is deleted.
    LiveSocket(QThread* network, qint64 largestMessage, QObject* parent = nullptr);
    // Aborts the socket unless close() began a handshake.
    ~LiveSocket() override;

    void open(const QNetworkRequest& request);
    // Upgraded, and neither closed nor failed since, as far as the main thread has heard.
    bool isOpen() const { return m_open; }
    // Queues one text message; false when the socket is not open. A message the socket then
    // fails to take aborts it (errorOccurred and disconnected follow).
    bool sendText(const QString& text);
    // The close handshake when the socket is open, an abort otherwise.
    void close(QWebSocketProtocol::CloseCode code);
    void abort();

signals:
    void connected();
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& bytes);
    void errorOccurred(const QString& error);
    // `closeCode`: the code of the close that began the end (the server's close frame or one of
    // the websocket layer's own), 0 when none did; `error`: the socket's error text, empty when
    // it had none.
    void disconnected(int closeCode, const QString& closeReason, const QString& error);

private:
    QObject* m_worker;
    bool m_open = false;
};

} // namespace kq::live
