#pragma once

#include "core/ClientDelegate.h"

#include <QPointer>

#include <memory>

namespace kq {

class Phone;

// The core client's delegate. Each callback, from whatever thread it comes, becomes one task
// on the main thread, in callback order; the task holds this bridge weakly and the bridge holds
// Phone weakly, so a late event after either is gone is dropped. Phone also drops events from a
// bridge that no longer belongs to its running client.
class CoreEvents : public core::ClientDelegate, public std::enable_shared_from_this<CoreEvents> {
public:
    explicit CoreEvents(Phone* phone);

    void registrationChanged(const core::RegistrationState& state) override;
    void incomingCall(std::shared_ptr<core::Call> call) override;
    void callStateChanged(const QString& callId, const core::CallState& state) override;
    void callOperationFailed(const QString& callId, const QString& message) override;

private:
    // Runs `handler` on the main thread with the Phone this bridge still serves, else `dropped`.
    template <typename Handler, typename Dropped> void deliver(Handler handler, Dropped dropped);

    const QPointer<Phone> m_phone; // read only on the main thread
};

} // namespace kq
