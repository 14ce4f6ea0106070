#pragma once

#include "data/API.h"
#include "data/Account.h"
#include "data/AppDevice.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

namespace kq {

class Phone;

// This computer as a device of the signed-in user at the dashboard server: the install id it
// presents, the device record and the SIP account the server gives it, and the phone brought up
// with that account. What is kept lives in the keychain and the settings. Main thread.
class DeviceRegistration : public QObject {
    Q_OBJECT
public:
    static inline const QString deviceIdKey = QStringLiteral("kq.deviceId");
    // The dashboard server the stored device (and its SIP account) was registered at.
    static inline const QString deviceServerKey = QStringLiteral("kq.deviceServer");
    static inline const QString installService = QStringLiteral("net.palvox.kq.install");
    static inline const QString installAccount = QStringLiteral("id");

    explicit DeviceRegistration(Phone& phone, QObject* parent = nullptr);

    // Reads the SIP password kept for the phone's account into it, while the event loop runs;
    // an account set meanwhile (a registration, a sign-out) keeps its own. resume() waits for it.
    QCoro::Task<> loadPassword();
    // The device stored for `server` brings the phone up again (registers anew when it runs).
    // False when there is none to reuse: another server's account would leave the phone
    // offline.
    QCoro::Task<bool> resume(QUrl server);
    // Registers this computer for the user named `userName` with the server `api` talks to.
    // Throws what the client or the keychain reports.
    static QCoro::Task<AppDevice> request(API& api, QString userName);
    // Takes the device the server registered: its SIP account is kept, the device remembered
    // for `server`, and the phone restarts with it once no call is in progress, so a
    // registration never hangs up a call. Throws when the server offered no usable edge or the
    // account cannot be kept.
    void adopt(const AppDevice& device, const QUrl& server);
    // The id of the stored device; empty when there is none.
    static QString storedDeviceId();
    // No device any more: the phone stops and falls back to an account with no user (which
    // also removes the previous user's SIP password), and the stored device is forgotten.
    void forget();

    // The device name sent with the registration: "Linux of <user name>".
    static QString deviceName(const QString& userName);

private:
    void applyAccount(const Account& account, bool keepPendingDial);
    void applyAccountAfterCalls(const Account& account);

    struct PasswordLoad;

    Phone& m_phone;
    std::shared_ptr<PasswordLoad> m_passwordLoad;
    // Waits for the calls in progress to end before the phone takes a new account.
    QMetaObject::Connection m_afterCalls;
};

} // namespace kq
