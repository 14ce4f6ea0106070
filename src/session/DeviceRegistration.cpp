#include "session/DeviceRegistration.h"

#include "data/AppDeviceRequest.h"
#include "data/Endpoints.h"
#include "data/Log.h"
#include "data/Settings.h"
#include "platform/HardwareModel.h"
#include "platform/Keychain.h"
#include "telephony/Phone.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroSignal>

#include <algorithm>

namespace kq {

namespace {

const QString deviceCategory = QStringLiteral("api");

// "host:port"; an IPv6 literal in brackets, so the port stays apart.
QString hostPort(const QString& host, qint64 port)
{
    const bool bare6 = host.contains(u':') && !host.startsWith(u'[');
    return (bare6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

Account fallbackAccount()
{
    Account account;
    account.server = Account::defaultServer;
    account.realm = QStringLiteral("kq.local");
    return account;
}

} // namespace

DeviceRegistration::DeviceRegistration(Phone& phone, QObject* parent)
    : QObject(parent), m_phone(phone)
{}

struct DeviceRegistration::PasswordLoad : QObject {
    Q_OBJECT
signals:
    void finished();
};

QCoro::Task<> DeviceRegistration::loadPassword()
{
    if (m_passwordLoad)
        co_return;
    QPointer<DeviceRegistration> self(this);
    const auto load = std::make_shared<PasswordLoad>();
    m_passwordLoad = load;
    const Account before = m_phone.account();
    // Looked up even for an empty user name: that is where an account without one saved it.
    const std::optional<QString> password =
        co_await Keychain::read(Account::keychainService, before.username);
    if (self) {
        if (m_phone.account() == before) {
            Account loaded = before;
            loaded.password = password.value_or(QString());
            m_phone.setAccount(loaded);
        }
        m_passwordLoad.reset();
    }
    emit load->finished();
}

QCoro::Task<bool> DeviceRegistration::resume(QUrl server)
{
    if (const std::shared_ptr<PasswordLoad> load = m_passwordLoad) {
        QPointer<DeviceRegistration> self(this);
        co_await qCoro(load.get(), &PasswordLoad::finished);
        if (!self)
            co_return false;
    }
    if (!m_phone.account().isComplete() || storedDeviceId().isEmpty() ||
        Settings().string(deviceServerKey) != server.toString())
        co_return false;
    if (core::SipClient* client = m_phone.client())
        client->reregister();
    else
        m_phone.start();
    co_return true;
}

QCoro::Task<AppDevice> DeviceRegistration::request(API& api, QString userName)
{
    const QString model = HardwareModel::read();
    // Made once per computer and kept before anything is sent, so a failed registration and
    // every later one present the same install.
    std::optional<QString> installId = Keychain::get(installService, installAccount);
    if (!installId) {
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (const KeychainStatus stored = Keychain::set(installService, installAccount, fresh);
            !stored)
            throw API::KeychainError(stored.error);
        installId = fresh;
    }

    AppDeviceRequest body;
    body.installId = *installId;
    body.name = deviceName(userName);
    body.platform = QStringLiteral("linux");
    if (!model.isEmpty())
        body.model = model;
    co_return co_await api.put<AppDevice>(Endpoints::appDevice(), body);
}

void DeviceRegistration::adopt(const AppDevice& device, const QUrl& server)
{
    const auto edge = std::find_if(device.edge.begin(), device.edge.end(), [](const auto& e) {
        return e.transport == QLatin1String("tcp") || e.transport == QLatin1String("tls");
    });
    if (edge == device.edge.end())
        throw API::Failure::oauth(QStringLiteral("no TCP or TLS edge offered"));

    Account account;
    account.server = hostPort(edge->host, edge->port);
    account.realm = device.realm;
    account.username = device.sipUsername;
    account.password = device.password;
    account.transport = edge->transport;
    account.srtp = device.srtp;
    // The device counts as registered only once its password is kept: otherwise the next
    // launch would find a device id and no account to use it with.
    if (const KeychainStatus saved = account.save(); !saved)
        throw API::KeychainError(saved.error);
    Settings().setValue(deviceIdKey, device.deviceId);
    Settings().setValue(deviceServerKey, server.toString());
    applyAccountAfterCalls(account);
}

QString DeviceRegistration::storedDeviceId()
{
    return Settings().string(deviceIdKey);
}

void DeviceRegistration::forget()
{
    disconnect(m_afterCalls);
    m_phone.stop();
    // Saving the fallback account also removes the previous user's SIP password.
    const Account fallback = fallbackAccount();
    if (const KeychainStatus saved = fallback.save(); !saved)
        log(deviceCategory,
            QStringLiteral("the previous SIP password could not be removed: ") + saved.error,
            LogLevel::Error);
    applyAccount(fallback, false);
    Settings().remove(deviceIdKey);
    Settings().remove(deviceServerKey);
}

void DeviceRegistration::applyAccountAfterCalls(const Account& account)
{
    disconnect(m_afterCalls);
    if (!m_phone.activeCall().has_value()) {
        applyAccount(account, true);
        return;
    }
    // Restarting the phone would end the call; it restarts when the last call has ended.
    log(deviceCategory, QStringLiteral("new SIP account: the phone restarts after the call"));
    m_afterCalls = connect(&m_phone, &Phone::activeCallChanged, this, [this, account] {
        if (m_phone.activeCall().has_value())
            return;
        disconnect(m_afterCalls);
        applyAccount(account, true);
    });
}

void DeviceRegistration::applyAccount(const Account& account, bool keepPendingDial)
{
    // A colleague the user asked to call while the phone was being set up is still called,
    // although the phone drops a number queued before its account changed.
    const std::optional<QString> pending =
        keepPendingDial ? m_phone.pendingDial() : std::optional<QString>();
    m_phone.setAccount(account);
    m_phone.stop();
    if (pending)
        m_phone.dialWhenRegistered(*pending);
    else
        m_phone.start();
}

QString DeviceRegistration::deviceName(const QString& userName)
{
    return QCoreApplication::translate("Session", "%1 of %2")
        .arg(QStringLiteral("Linux"), userName);
}

} // namespace kq

#include "DeviceRegistration.moc"
