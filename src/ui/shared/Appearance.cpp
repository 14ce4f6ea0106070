#include "Appearance.h"

#include "platform/DesktopPortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

namespace kq {

namespace {

const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");
// A portal that is slow to answer must not hold up the window.
constexpr int callTimeoutMs = 2000;

// Read wraps the value in one more variant than the signal does; peel every layer.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

Appearance::Appearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    const QByteArray forced = qgetenv("KQ_COLOR_SCHEME").trimmed().toLower();
    if (forced == "dark" || forced == "light") {
        m_overridden = true;
        m_dark = forced == "dark";
        return;
    }
    if (!m_bus.isConnected())
        return;
    m_bus.connect(portal::service, portal::path, settingsInterface,
                  QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read();
}

void Appearance::read()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portal::service, portal::path,
                                                       settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << schemeKey;
    // A running portal answers in a few milliseconds, while the start-up goes on; it waits for
    // the answer only before the first frame (waitForAnswer), to draw it in the right colours.
    // Asked without being started, a portal that is not running has the bus answer at once; one
    // that would have to be started first is then asked without waiting.
    call.setAutoStartService(false);
    m_firstRead = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(m_firstRead, &QDBusPendingCallWatcher::finished, this, &Appearance::takeFirstRead);
}

void Appearance::waitForAnswer()
{
    if (!m_firstRead)
        return;
    m_firstRead->waitForFinished();
    takeFirstRead();
}

void Appearance::takeFirstRead()
{
    QDBusPendingCallWatcher* read = std::exchange(m_firstRead, nullptr);
    if (!read)
        return;
    read->deleteLater();
    const QDBusMessage reply = read->reply();
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (!reply.arguments().isEmpty())
            apply(reply.arguments().constFirst());
        return;
    }
    // Asked not to start a service, the bus answers that the name has no owner.
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(portal::service, portal::path,
                                                       settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << schemeKey;
    // Nothing waits for this answer: the portal may take its time to start.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusVariant> answer = *w;
        if (!answer.isError())
            apply(QVariant::fromValue(answer.value()));
        w->deleteLater();
    });
}

void Appearance::onSettingChanged(const QString& group, const QString& key,
                                  const QDBusVariant& value)
{
    if (group == appearanceGroup && key == schemeKey)
        apply(value.variant());
}

void Appearance::apply(const QVariant& scheme)
{
    // 0 no preference, 1 prefer dark, 2 prefer light.
    bool ok = false;
    const uint value = unwrap(scheme).toUInt(&ok);
    const bool dark = ok && value == 1;
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

} // namespace kq
