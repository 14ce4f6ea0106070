#pragma once

#include "platform/DesktopNotifications.h"
#include "telephony/Phone.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

namespace kq {

// Shows incoming calls as desktop notifications with "Answer" and "Decline" and carries the
// user's choice back to Phone; and, where no call window shows it, why a call did not go
// through. Main thread.
class NotificationHandler : public QObject {
    Q_OBJECT

public:
    static const QString category; // "incoming-call"

    // `center` defaults to the session bus's notification server.
    explicit NotificationHandler(std::unique_ptr<DesktopNotifications> center = nullptr,
                                 QObject* parent = nullptr);
    ~NotificationHandler() override;

    QPointer<Phone> phone; // set by CallWindows::start()

    // One notification for a ringing call, keyed by the call's UUID.
    void post(const Phone::ActiveCall& call);
    // One notification saying why `call` did not go through (`reason`), keyed by its UUID.
    void postEnded(const Phone::ActiveCall& call, const QString& reason);
    // Removes every notification this handler posted.
    void removeAll();

    // The user's choice on the notification of `call`. Answer and decline act only while that
    // call is still the active call and still ringing in: a late click must not hang up or
    // answer a different call.
    void handle(const QString& action, const QUuid& call);

    DesktopNotifications& center() { return *m_center; }

    static QString title(const Phone::ActiveCall& call);
    static QString body(const Phone::ActiveCall& call);

signals:
    // A click on the notification's body: the app comes to the front.
    void activated();

private:
    std::unique_ptr<DesktopNotifications> m_center;
};

} // namespace kq
