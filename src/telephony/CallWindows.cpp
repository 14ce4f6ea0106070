#include "telephony/CallWindows.h"
#include "platform/AudioModule.h"

#include <QTimer>

namespace kq {

using Window = WindowActions::Window;

CallWindows::CallWindows(Phone& phone, std::unique_ptr<Ringer> ringer,
                         std::unique_ptr<NotificationHandler> notifications, QObject* parent)
    : QObject(parent), m_phone(phone), m_ringer(std::move(ringer)),
      m_notifications(std::move(notifications))
{
    if (!m_ringer) {
        m_ringer = std::make_unique<Ringer>([] { audioModule::playRing(); });
    }
    if (!m_notifications)
        m_notifications = std::make_unique<NotificationHandler>();
    connect(m_notifications.get(), &NotificationHandler::activated, this, [this] {
        if (m_windows)
            m_windows->open(m_shownCall ? Window::Call : Window::Main);
    });
}

CallWindows::~CallWindows() = default;

void CallWindows::start()
{
    if (m_started) {
        scheduleUpdate();
        return;
    }
    m_started = true;
    m_notifications->phone = &m_phone;
    connect(&m_phone, &Phone::activeCallChanged, this, &CallWindows::scheduleUpdate);
    connect(&m_phone, &Phone::endedCallChanged, this, &CallWindows::scheduleUpdate);
    update();
}

void CallWindows::scheduleUpdate()
{
    // Several changes before the event loop runs lead to one update with the latest value.
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_updateScheduled = false;
        update();
    });
}

void CallWindows::update()
{
    const std::optional<Phone::ActiveCall> call = m_phone.activeCall();
    const std::optional<Phone::ActiveCall>& ended = m_phone.endedCall();
    // A call that did not go through before its window opened (a refusal that came with the
    // dial itself, or before this update ran) gets its window as any other call: it says why.
    const std::optional<QUuid> toShow = call    ? std::optional(call->uuid)
                                        : ended ? std::optional(ended->uuid)
                                                : std::nullopt;
    if (toShow && m_shownCall != toShow) {
        // Marked shown only once its window really opened; otherwise the next look opens it.
        if (m_windows) {
            m_shownCall = toShow;
            m_windows->open(Window::Call);
        }
    } else if (!call && m_shownCall && !ended) {
        // A call that did not go through leaves its window open while it says why.
        m_shownCall.reset();
        if (m_windows)
            m_windows->dismiss(Window::Call);
    }
    if (ended)
        tellRefusal(*ended);
    // Attention once per call becoming active; a received call promoted again asks again.
    const std::optional<QUuid> active = call ? std::optional(call->uuid) : std::nullopt;
    if (call && call->incoming && active != m_lastActive && m_windows)
        m_windows->alert();
    m_lastActive = active;

    if (call && call->status == Phone::ActiveCall::Status::Incoming) {
        ring(*call);
    } else if (m_ringer->isRinging()) {
        m_ringer->stop();
        m_notifications->removeAll();
    }
}

void CallWindows::tellRefusal(const Phone::ActiveCall& ended)
{
    // Once per call, and only where the call window does not say it: the user closed or
    // minimised it, or there are no windows.
    if (m_toldRefusal == ended.uuid || (m_windows && m_windows->isShown(Window::Call)))
        return;
    m_toldRefusal = ended.uuid;
    m_notifications->postEnded(ended, m_phone.endReason());
}

void CallWindows::ring(const Phone::ActiveCall& call)
{
    if (m_ringer->isRinging())
        return;
    m_notifications->post(call);
    m_ringer->start();
}

} // namespace kq
