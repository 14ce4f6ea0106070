#include "live/LiveSocket.h"

#include "live/ClientFrame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QThread>
#include <QWebSocket>

#include <utility>

namespace kq::live {

// The network thread's side: owns the QWebSocket, made there once the request comes, and tells
// the main thread's LiveSocket what happens through queued signals (connected before the object
// moved, so a LiveSocket deleted meanwhile simply hears nothing more). Deletes itself once it is
// released and its socket is down, or when the network thread ends.
class LiveSocketWorker : public QObject {
    Q_OBJECT

public:
    explicit LiveSocketWorker(qint64 largestMessage) : m_largestMessage(largestMessage) {}

    void open(const QNetworkRequest& request)
    {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingMessageSize(quint64(m_largestMessage));
        m_socket->setMaxAllowedIncomingFrameSize(quint64(m_largestMessage));
        connect(m_socket, &QWebSocket::connected, this, &LiveSocketWorker::connected);
        connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            // A ping is a few bytes: a large message is not copied to be looked at.
            if (text.size() > pingSize || !answeredHere(text.toUtf8()))
                emit textReceived(text);
        });
        connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& bytes) {
                    if (!answeredHere(bytes))
                        emit binaryReceived(bytes);
                });
        // Emitted when a close frame arrives, and when the websocket layer closes the socket
        // itself.
        connect(m_socket, &QWebSocket::aboutToClose, this,
                [this] { m_closeCode = int(m_socket->closeCode()); });
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this] { emit errorOccurred(m_socket->errorString()); });
        connect(m_socket, &QWebSocket::disconnected, this, [this] {
            const bool failed = m_socket->error() != QAbstractSocket::UnknownSocketError;
            emit disconnected(m_closeCode, m_socket->closeReason(),
                              failed ? m_socket->errorString() : QString());
            goIfDone();
        });
        m_socket->open(request);
    }

    void send(const QString& text)
    {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_socket->sendTextMessage(text) != text.toUtf8().size()) {
            emit errorOccurred(QStringLiteral("a frame could not be sent"));
            m_socket->abort();
        }
    }

    void close(QWebSocketProtocol::CloseCode code)
    {
        if (!m_socket)
            return;
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            m_closing = true;
            m_socket->close(code);
        } else {
            m_socket->abort();
        }
    }

    void abort()
    {
        if (m_socket)
            m_socket->abort();
    }

    // The main thread's side is gone: nothing is reported any more, and the worker goes as soon
    // as its socket is down (after the close handshake, if one began).
    void release()
    {
        m_released = true;
        if (m_socket && !m_closing)
            m_socket->abort();
        goIfDone();
    }

signals:
    void connected();
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& bytes);
    void errorOccurred(const QString& error);
    void disconnected(int closeCode, const QString& closeReason, const QString& error);

private:
    // The server's keep-alive pings are answered on this thread, so an idle feed never wakes the
    // main thread. Only once a first frame went there (which tells it the feed is up), and only
    // a ping whose envelope the main thread would read as one: anything else goes there as it
    // came, to be handled or refused.
    bool answeredHere(const QByteArray& message)
    {
        if (!std::exchange(m_forwardedAny, true) || !isPing(message))
            return false;
        send(QString::fromUtf8(ClientFrame::pong()));
        return true;
    }

    static bool isPing(const QByteArray& message)
    {
        // A large message is never a ping and is not parsed twice.
        if (message.size() > pingSize)
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(message);
        if (!document.isObject())
            return false;
        const QJsonObject envelope = document.object();
        const auto absentOrText = [&](const QString& key) {
            return !envelope.contains(key) || envelope.value(key).isString();
        };
        return envelope.value(QStringLiteral("type")).toString() == QLatin1String("ping") &&
               absentOrText(QStringLiteral("topic")) && absentOrText(QStringLiteral("code"));
    }

    void goIfDone()
    {
        if (m_released && (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState))
            deleteLater();
    }

    static constexpr qsizetype pingSize = 256;

    const qint64 m_largestMessage;
    QWebSocket* m_socket = nullptr;
    int m_closeCode = 0;
    bool m_closing = false;
    bool m_released = false;
    bool m_forwardedAny = false;
};

namespace {

LiveSocketWorker* worker(QObject* object)
{
    return static_cast<LiveSocketWorker*>(object);
}

} // namespace

LiveSocket::LiveSocket(QThread* network, qint64 largestMessage, QObject* parent)
    : QObject(parent), m_worker(new LiveSocketWorker(largestMessage))
{
    auto* w = worker(m_worker);
    connect(w, &LiveSocketWorker::connected, this, [this] {
        m_open = true;
        emit connected();
    });
    connect(w, &LiveSocketWorker::textReceived, this, &LiveSocket::textReceived);
    connect(w, &LiveSocketWorker::binaryReceived, this, &LiveSocket::binaryReceived);
    connect(w, &LiveSocketWorker::errorOccurred, this, [this](const QString& error) {
        m_open = false;
        emit errorOccurred(error);
    });
    connect(w, &LiveSocketWorker::disconnected, this,
            [this](int closeCode, const QString& closeReason, const QString& error) {
                m_open = false;
                emit disconnected(closeCode, closeReason, error);
            });
    w->moveToThread(network);
    // The thread ends before the worker could go by itself (the feed is being destroyed).
    connect(network, &QThread::finished, w, &QObject::deleteLater);
}

LiveSocket::~LiveSocket()
{
    QMetaObject::invokeMethod(m_worker, [w = worker(m_worker)] { w->release(); });
}

void LiveSocket::open(const QNetworkRequest& request)
{
    QMetaObject::invokeMethod(m_worker, [w = worker(m_worker), request] { w->open(request); });
}

bool LiveSocket::sendText(const QString& text)
{
    if (!m_open)
        return false;
    QMetaObject::invokeMethod(m_worker, [w = worker(m_worker), text] { w->send(text); });
    return true;
}

void LiveSocket::close(QWebSocketProtocol::CloseCode code)
{
    m_open = false;
    QMetaObject::invokeMethod(m_worker, [w = worker(m_worker), code] { w->close(code); });
}

void LiveSocket::abort()
{
    m_open = false;
    QMetaObject::invokeMethod(m_worker, [w = worker(m_worker)] { w->abort(); });
}

} // namespace kq::live

#include "LiveSocket.moc"
