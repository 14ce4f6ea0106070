#include "telephony/CoreEvents.h"

#include "telephony/CoreEventHandler.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kq {

CoreEvents::CoreEvents(QObject* owner, CoreEventHandler& handler)
    : m_owner(owner), m_handler(&handler)
{}

template <typename Handle, typename Dropped>
void CoreEvents::deliver(Handle handle, Dropped dropped)
{
    // Queued to the application object: one posted event per callback, run in posting order on
    // the main thread whatever thread posts it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = weak_from_this(), handle = std::move(handle),
         dropped = std::move(dropped)]() mutable {
            const auto bridge = self.lock();
            CoreEventHandler* handler = bridge && bridge->m_owner ? bridge->m_handler : nullptr;
            if (!handler || !handler->servesBridge(bridge.get())) {
                dropped();
                return;
            }
            handle(*handler);
        },
        Qt::QueuedConnection);
}

void CoreEvents::registrationChanged(const core::RegistrationState& state)
{
    deliver([state](CoreEventHandler& handler) { handler.handleRegistrationState(state); }, [] {});
}

void CoreEvents::incomingCall(std::shared_ptr<core::Call> call)
{
    // A call nobody will handle any more is turned away rather than left ringing at the far end.
    deliver([call](CoreEventHandler& handler) { handler.handleIncomingCall(call); },
            [call] { call->hangUp(); });
}

void CoreEvents::callStateChanged(const QString& callId, const core::CallState& state)
{
    deliver([callId, state](CoreEventHandler& handler) { handler.handleCallState(callId, state); },
            [] {});
}

void CoreEvents::callOperationFailed(const QString& callId, const QString& message)
{
    deliver([callId, message](
                CoreEventHandler& handler) { handler.handleCallOperationFailure(callId, message); },
            [] {});
}

} // namespace kq
