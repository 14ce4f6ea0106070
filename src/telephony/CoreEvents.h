#pragma once

#include "core/ClientDelegate.h"

#include <QPointer>

#include <memory>

namespace kq {

class CoreEventHandler;

// The core client's delegate. Each callback, from whatever thread it comes, becomes one task
// on the main thread, in callback order; the task holds this bridge weakly and the bridge holds
// its owner (the Phone) weakly, so a late event after either is gone is dropped. The handler
// also drops events from a bridge that no longer belongs to its running client.
class CoreEvents : public core::ClientDelegate, public std::enable_shared_from_this<CoreEvents> {
public:
    // `handler` is part of `owner` and lives as long as it.
    CoreEvents(QObject* owner, CoreEventHandler& handler);

    void registrationChanged(const core::RegistrationState& state) override;
    void incomingCall(std::shared_ptr<core::Call> call) override;
    void callStateChanged(const QString& callId, const core::CallState& state) override;
    void callOperationFailed(const QString& callId, const QString& message) override;

private:
    // Runs `handle` on the main thread with the handler this bridge still serves, else
    // `dropped`.
    template <typename Handle, typename Dropped> void deliver(Handle handle, Dropped dropped);

    const QPointer<QObject> m_owner; // read only on the main thread
    CoreEventHandler* const m_handler;
};

} // namespace kq
