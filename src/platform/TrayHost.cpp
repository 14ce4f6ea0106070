#include "platform/TrayHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <utility>

namespace kq {

const QString TrayHost::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString TrayHost::watcherPath = QStringLiteral("/StatusNotifierWatcher");

namespace {

// The watcher's own answer to whether a host shows its items; a bus without a watcher starts
// none for the question.
QDBusMessage hostQuestion()
{
    QDBusMessage question = QDBusMessage::createMethodCall(
        TrayHost::watcherService, TrayHost::watcherPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question.setArguments(
        {TrayHost::watcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    question.setAutoStartService(false);
    return question;
}

bool hostAnswer(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayHost& TrayHost::instance()
{
    static TrayHost* host = new TrayHost;
    return *host;
}

TrayHost::TrayHost()
{
    moveToThread(QCoreApplication::instance()->thread());
}

void TrayHost::ask()
{
    watch();
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = true;
    // A short wait: a watcher that hangs must not leave the answer open for Qt's 25 s.
    auto* pending = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(hostQuestion(), 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, watcher = m_watcher](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                m_asking = false;
                // The answer of a watcher that has left since (its reply can come after the
                // news that it left) is no answer.
                if (watcher == m_watcher)
                    take(hostAnswer(call->reply()));
                if (std::exchange(m_askAgain, false))
                    ask();
            });
}

void TrayHost::watch()
{
    if (std::exchange(m_watching, true))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* owner = new QDBusServiceWatcher(watcherService, bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        ++m_watcher;
        take(false);
        emit watcherLeft();
    });
    connect(owner, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        ++m_watcher;
        emit watcherArrived();
        ask();
    });
    // Heard from any sender: naming the watcher's service would have the bus asked for its
    // owner first, which the start-up (this runs before the first frame) would wait for. The
    // signals only make this ask the watcher again.
    for (const char* news : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(QString(), watcherPath, watcherService, QString::fromLatin1(news), this,
                    SLOT(ask()));
}

void TrayHost::take(bool available)
{
    const bool news = m_known != available;
    m_known = available;
    if (news)
        emit changed();
}

} // namespace kq
