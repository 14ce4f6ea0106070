#include "platform/SingleInstance.h"

#include "platform/CacheFolder.h"
#include "platform/PrivateFiles.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace kq {

namespace {

// How long a second launch waits for the running app to take its link. A running app that is
// busy (a loaded machine, a start-up under way) answers late; only one that never answers is
// given up on, else the sign-in's redirect is lost. No one running is known at once: the bus has
// no owner for the name, and a socket without a listener refuses the connection.
constexpr int busTimeoutMs = 25000;
constexpr int socketTimeoutMs = 25000;
// A sign-in redirect is a few hundred bytes; anything far larger is not ours.
constexpr qsizetype maxUrlLength = 8192;

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

// org.freedesktop.Application as GLib and the desktop's launchers call it.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationAdaptor(QObject* exported, SingleInstance* instance)
        : QDBusAbstractAdaptor(exported), m_instance(instance)
    {}

public slots:
    void Activate(const QVariantMap& /*platformData*/) { m_instance->activate(); }
    void Open(const QStringList& uris, const QVariantMap& /*platformData*/)
    {
        m_instance->deliver(uris);
    }
    void ActivateAction(const QString& /*name*/, const QVariantList& /*parameter*/,
                        const QVariantMap& /*platformData*/)
    {
        m_instance->activate();
    }

private:
    SingleInstance* m_instance;
};

} // namespace

bool SingleInstance::isAcceptedUrl(const QString& text)
{
    if (!text.startsWith(QLatin1String("kqmobile:")) || text.size() > maxUrlLength)
        return false;
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return QUrl(text, QUrl::StrictMode).isValid();
}

std::optional<QString> SingleInstance::urlArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isAcceptedUrl(arguments.at(i)))
            return arguments.at(i);
    return std::nullopt;
}

QString SingleInstance::socketPath()
{
    // The runtime folder is private to the user (0700, checked by Qt). Without one, the app's
    // own folder in the user's cache, never a shared temporary folder, where another user could
    // take a predictable name first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/net.palvox.kq");
    return cacheFolder() + QStringLiteral("/net.palvox.kq");
}

SingleInstance::SingleInstance(Transport transport, QObject* parent)
    : QObject(parent), m_transport(transport)
{}

SingleInstance::~SingleInstance()
{
    if (m_ownsBusName) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(busName);
        bus.unregisterObject(objectPath);
    }
}

SingleInstance::Outcome SingleInstance::start(const std::optional<QString>& url)
{
    if (m_transport == Transport::Auto && QDBusConnection::sessionBus().isConnected())
        return startOnBus(url);
    return startOnSocket(url);
}

SingleInstance::Outcome SingleInstance::startOnBus(const std::optional<QString>& url)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is in place before the name is taken, so no call finds the name without it.
    auto* exported = new QObject(this);
    new ApplicationAdaptor(exported, this);
    if (!bus.registerObject(objectPath, exported))
        return Outcome::Failed;
    if (bus.registerService(busName)) {
        m_ownsBusName = true;
        return Outcome::Primary;
    }
    bus.unregisterObject(objectPath);
    delete exported;

    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, objectPath, interfaceName,
                                       url ? QStringLiteral("Open") : QStringLiteral("Activate"));
    if (url)
        call << QStringList{*url} << QVariantMap();
    else
        call << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, busTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? Outcome::HandedOff : Outcome::Failed;
}

SingleInstance::Outcome SingleInstance::startOnSocket(const std::optional<QString>& url)
{
    const QString path = socketPath();
    // The folder of the socket must be the user's alone: one that is a link, or another user's,
    // is refused (and one of the user's made 0700).
    if (!PrivateFiles::makeFolder(QFileInfo(path).path()))
        return Outcome::Failed;
    QLocalSocket client;
    client.connectToServer(path);
    if (client.waitForConnected(socketTimeoutMs)) {
        // The link and the activation go only to this user's own app.
        if (!peerIsThisUser(client.socketDescriptor())) {
            qWarning("%s is held by another user", qPrintable(path));
            return Outcome::Failed;
        }
        client.write(url ? "open " + url->toUtf8() + '\n' : QByteArray("activate\n"));
        client.waitForBytesWritten(socketTimeoutMs);
        // The primary answers once it has taken the message.
        while (!client.canReadLine() && client.waitForReadyRead(socketTimeoutMs)) {
        }
        return client.readLine() == "ok\n" ? Outcome::HandedOff : Outcome::Failed;
    }

    // Nobody answers: whatever socket file is there was left by a crashed instance.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        return Outcome::Failed;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Another user's launch hands nothing over, nor learns anything.
            if (!peerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > maxUrlLength + 16)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(maxUrlLength + 16).trimmed();
                socket->write("ok\n");
                socket->disconnectFromServer();
                if (line == "activate")
                    activate();
                else if (line.startsWith("open "))
                    deliver({QString::fromUtf8(line.mid(5))});
            });
        }
    });
    return Outcome::Primary;
}

void SingleInstance::deliver(const QStringList& urls)
{
    bool any = false;
    for (const QString& url : urls) {
        if (!isAcceptedUrl(url))
            continue;
        any = true;
        emit urlReceived(url);
    }
    if (!any)
        activate();
}

void SingleInstance::activate()
{
    emit activated();
}

} // namespace kq

#include "SingleInstance.moc"
