/*
 * Acts as the desktop portal's file chooser on a session-bus connection of its own. The
 * constructor exports the object and takes the well-known name. OpenFile records each request with
 * its parsed filters and a request handle built from the caller. choose and cancel send a Response
 * signal on the newest handle, and the destructor gives the name, the path and the connection
 * back.
 */
#include "fakes/FakeFileChooserPortal.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusMessage>

namespace kq {

namespace {
// Numbers each instance's connection name, so two fakes in one process get separate connections
// instead of one shared named connection.
QAtomicInt connections;
const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// a(sa(us)) read by hand, so the fake shares no code with the client it checks.
QList<FakeFileChooserPortal::Filter> readFilters(const QVariant& value)
{
    QList<FakeFileChooserPortal::Filter> out;
    // A missing "filters" option, or one that is not a D-Bus argument, gives an empty list instead
    // of a parse.
    if (!value.canConvert<QDBusArgument>())
        return out;
    const auto arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        FakeFileChooserPortal::Filter filter;
        arg.beginStructure();
        arg >> filter.name;
        arg.beginArray();
        while (!arg.atEnd()) {
            uint kind = 0;
            QString pattern;
            arg.beginStructure();
            arg >> kind >> pattern;
            arg.endStructure();
            // 0: a glob, 1: a MIME type.
            (kind == 0 ? filter.globs : filter.mimeTypes) << pattern;
        }
        arg.endArray();
        arg.endStructure();
        out << filter;
    }
    arg.endArray();
    return out;
}
} // namespace

FakeFileChooserPortal::FakeFileChooserPortal(QObject* parent)
    : QObject(parent),
      m_bus(QDBusConnection::connectToBus(
          QDBusConnection::SessionBus,
          QStringLiteral("kq-fake-portal-%1").arg(connections.fetchAndAddRelaxed(1)))),
      m_connectionName(m_bus.name())
{
    // Short-circuits, so a step runs only when the one before it succeeded; isRegistered is false
    // if the bus is down, the path is taken or the name is owned.
    m_registered = m_bus.isConnected() &&
                   m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots) &&
                   m_bus.registerService(serviceName);
}

FakeFileChooserPortal::~FakeFileChooserPortal()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusObjectPath FakeFileChooserPortal::OpenFile(const QString& parentWindow, const QString& title,
                                                const QVariantMap& options)
{
    // The request object's path as the portal documents it: from the caller's unique name and
    // its token.
    QString sender = message().service().mid(1);
    // The caller's unique name, for example ":1.42", loses its colon and becomes "1_42", so with
    // handle_token "t1" the handle is "/org/freedesktop/portal/desktop/request/1_42/t1".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    Request r{
        parentWindow, title, options, readFilters(options.value(QStringLiteral("filters"))),
        QStringLiteral("%1/request/%2/%3")
            .arg(objectPath, sender, options.value(QStringLiteral("handle_token")).toString())};
    // Stored before requested() is emitted, so a test woken by that signal already finds the
    // request in requests().
    m_requests << r;
    emit requested();
    return QDBusObjectPath(r.handle);
}

void FakeFileChooserPortal::choose(const QString& fileUri)
{
    // Response code 0 with the single URI under "uris" is the success answer; cancel sends code 1
    // with no results.
    respond(0, {{QStringLiteral("uris"), QStringList{fileUri}}});
}

void FakeFileChooserPortal::cancel()
{
    respond(1, {});
}

void FakeFileChooserPortal::respond(uint response, const QVariantMap& results)
{
    // Without any request there is no handle to answer on, so nothing is sent.
    if (m_requests.isEmpty())
        return;
    // The signal comes from the request's handle path, not from the portal's object path.
    QDBusMessage signal = QDBusMessage::createSignal(
        m_requests.last().handle, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}

} // namespace kq
