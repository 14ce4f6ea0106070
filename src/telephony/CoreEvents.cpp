#include "telephony/CoreEvents.h"

#include "telephony/Phone.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kq {

CoreEvents::CoreEvents(Phone* phone) : m_phone(phone) {}

template <typename Handler, typename Dropped>
void CoreEvents::deliver(Handler handler, Dropped dropped)
{
    // Queued to the application object: one posted event per callback, run in posting order on
    // the main thread whatever thread posts it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = weak_from_this(), handler = std::move(handler),
         dropped = std::move(dropped)]() mutable {
            const auto bridge = self.lock();
            Phone* phone = bridge ? bridge->m_phone.data() : nullptr;
            if (!phone || !phone->isCurrent(bridge.get())) {
                dropped();
                return;
            }
            handler(*phone);
        },
        Qt::QueuedConnection);
}

void CoreEvents::registrationChanged(const core::RegistrationState& state)
{
    deliver([state](Phone& phone) { phone.registrationChanged(state); }, [] {});
}

void CoreEvents::incomingCall(std::shared_ptr<core::Call> call)
{
    // A call nobody will handle any more is turned away rather than left ringing at the far end.
    deliver([call](Phone& phone) { phone.incoming(call); }, [call] { call->hangUp(); });
}

void CoreEvents::callStateChanged(const QString& callId, const core::CallState& state)
{
    deliver([callId, state](Phone& phone) { phone.callStateChanged(callId, state); }, [] {});
}

void CoreEvents::callOperationFailed(const QString& callId, const QString& message)
{
    deliver([callId, message](Phone& phone) { phone.callOperationFailed(callId, message); }, [] {});
}

} // namespace kq
