/*
 * Asks the desktop portal for one file over D-Bus and turns its answer into chosen, cancelled or
 * unavailable. openFile first listens for the Response signal on the request path built from the
 * bus unique name and a fresh token, and only then sends the asynchronous OpenFile call.
 * m_requestPath is the single shared record of which request counts. listen() and stopListening()
 * keep exactly one signal connection matching it, so a newer request, an answer or an error clears
 * the older one. A Response arriving before the call reply clears the path, so the reply handler
 * then ignores it.
 */
#include "platform/PortalFileChooser.h"

#include "platform/DBusStructure.h"
#include "platform/DesktopPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

// The portal's filter list: a(sa(us)), each rule a kind (0 glob, 1 MIME type) and a pattern.
struct PortalRule {
    uint kind = 0;
    QString pattern;
    auto fields() const { return std::tie(kind, pattern); }
    auto fields() { return std::tie(kind, pattern); }
};
KQ_DBUS_STRUCTURE(PortalRule)
struct PortalFilter {
    QString name;
    QList<PortalRule> rules;
    auto fields() const { return std::tie(name, rules); }
    auto fields() { return std::tie(name, rules); }
};
KQ_DBUS_STRUCTURE(PortalFilter)

} // namespace

Q_DECLARE_METATYPE(PortalRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace kq {

namespace {

const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

void registerTypes()
{
    // A function-local static, so the lambda runs once, even if several choosers are built; the
    // types must be registered before the filter list can be marshalled into the options.
    static const bool done = [] {
        qDBusRegisterMetaType<PortalRule>();
        qDBusRegisterMetaType<QList<PortalRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

PortalFileChooser::PortalFileChooser(QObject* parent)
    : PortalFileChooser(QDBusConnection::sessionBus(), parent)
{}

PortalFileChooser::PortalFileChooser(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    registerTypes();
}

PortalFileChooser::~PortalFileChooser() = default;

void PortalFileChooser::openFile(const QString& parentWindow, const QString& title,
                                 const QList<Filter>& filters)
{
    // Any earlier request stops counting from here on.
    stopListening();
    if (!m_bus.isConnected()) {
        // Queued, so the signal never fires while openFile is still running in the caller.
        QMetaObject::invokeMethod(
            this, [this] { emit unavailable(QStringLiteral("no session bus")); },
            Qt::QueuedConnection);
        return;
    }
    // The portal answers on a request object whose path follows from our unique name and a
    // token of ours; listening there before asking means an early answer is not missed.
    const QString token = QStringLiteral("kq%1").arg(m_nextToken++);
    // The unique name ":1.42" becomes "1_42", giving a path ending in "/request/1_42/kq3" for the
    // third request.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("%1/request/%2/%3").arg(portal::path, sender, token));

    QList<PortalFilter> portalFilters;
    for (const Filter& f : filters) {
        PortalFilter pf{f.name, {}};
        for (const QString& glob : f.globs)
            pf.rules << PortalRule{0, glob};
        for (const QString& type : f.mimeTypes)
            pf.rules << PortalRule{1, type};
        portalFilters << pf;
    }
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("multiple"), false);
    // With no filters, the key is left out altogether.
    if (!portalFilters.isEmpty())
        options.insert(QStringLiteral("filters"), QVariant::fromValue(portalFilters));

    QDBusMessage call = QDBusMessage::createMethodCall(
        portal::service, portal::path, chooserInterface, QStringLiteral("OpenFile"));
    call << parentWindow << title << options;
    // A snapshot of the path listened on now, used to tell in the reply handler whether this
    // request still counts.
    const QString expected = m_requestPath;
    // The watcher is owned by this object and deleted with deleteLater once finished.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // This also happens when the Response already came, because that answer cleared
                // m_requestPath.
                if (m_requestPath != expected)
                    return; // replaced by a newer request
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    stopListening();
                    emit unavailable(reply.error().name() + QLatin1String(": ") +
                                     reply.error().message());
                    return;
                }
                // Older portals choose the path themselves.
                if (reply.value().path() != expected)
                    listen(reply.value().path());
            });
}

void PortalFileChooser::listen(const QString& requestPath)
{
    stopListening();
    m_requestPath = requestPath;
    // The string-based slot must match the signal's (u, a{sv}) arguments as uint and QVariantMap.
    m_bus.connect(portal::service, m_requestPath, requestInterface, QStringLiteral("Response"),
                  this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening()
{
    // An empty path means nothing is being listened to.
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(portal::service, m_requestPath, requestInterface, QStringLiteral("Response"),
                     this, SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalFileChooser::onResponse(uint response, const QVariantMap& results)
{
    // Each request is answered once.
    stopListening();
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // 0: chosen; 1: the user cancelled; 2: the dialog ended otherwise.
    if (response == 0 && !uris.isEmpty())
        emit chosen(QUrl(uris.first()));
    else
        emit cancelled();
}

} // namespace kq
