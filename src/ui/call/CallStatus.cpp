/*
 * Produces the status line of one call: a phase text, or the time since the call connected,
 * counted against a CallClock. It owns a fallback clock and follows either that one or one set
 * from outside, connecting nowChanged to update. update recomputes the text and lets the followed
 * clock tick only while the time is counted and the status is shown. Every setter ends in update,
 * so the text and the ticking follow each change.
 */
#include "CallStatus.h"

#include "CallClock.h"
#include "Format.h"

namespace kq::ui {

// The own clock is a child of this object; following it before update means the first text is
// already worked out against a clock.
CallStatus::CallStatus(QObject* parent) : QObject(parent), m_ownClock(new CallClock(this))
{
    follow(m_ownClock);
    update();
}

void CallStatus::setCall(const PhoneActiveCall& call)
{
    if (m_call == call)
        return;
    m_call = call;
    emit callChanged();
    update();
}

void CallStatus::setHasCall(bool hasCall)
{
    if (m_hasCall == hasCall)
        return;
    m_hasCall = hasCall;
    emit callChanged();
    update();
}

void CallStatus::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
    update();
}

CallClock* CallStatus::clock() const
{
    // The own clock reads as null from outside, so a view sees only a clock it set.
    return m_clock == m_ownClock ? nullptr : m_clock.data();
}

void CallStatus::setClock(CallClock* clock)
{
    // Comparing with clock() makes setClock(nullptr) do nothing while the own clock is followed.
    if (clock == this->clock())
        return;
    follow(clock ? clock : m_ownClock);
    emit clockChanged();
    update();
}

void CallStatus::follow(CallClock* clock)
{
    if (m_clock) {
        disconnect(m_clock, nullptr, this, nullptr);
        // The clock left behind stops ticking, since only update() turns ticking on.
        m_clock->setTicking(false);
    }
    m_clock = clock;
    connect(clock, &CallClock::nowChanged, this, &CallStatus::update);
    // A clock given from outside that goes away leaves the status on the wall clock.
    connect(clock, &QObject::destroyed, this, [this, clock] {
        // Falls back only if this clock is still the followed one or the pointer already reads
        // null, so an old clock going away does not replace a newer one.
        if (m_clock == clock || !m_clock)
            follow(m_ownClock);
        update();
    });
}

bool CallStatus::counting() const
{
    // Time is counted only for a connected call that is neither transferring nor held and has a
    // connect time.
    return m_hasCall && m_call.status == PhoneActiveCall::Status::Connected &&
           !m_call.transferring && !m_call.held && m_call.hasConnectedAt();
}

QString CallStatus::textFor(const PhoneActiveCall& call, const QDateTime& now)
{
    using Status = PhoneActiveCall::Status;
    switch (call.status) {
    case Status::Calling:
        return tr("Calling…");
    case Status::Ringing:
        return tr("Ringing…");
    case Status::Incoming:
        return tr("Incoming call");
    case Status::Connected:
        break;
    }
    // For a connected call, transferring wins over hold, and hold over the elapsed time; connected
    // without a connect time shows nothing.
    if (call.transferring)
        return tr("Transferring…");
    if (call.held)
        return tr("On hold");
    if (!call.hasConnectedAt())
        return {};
    // Example: connected at 10:00:00 with now at 10:01:05 passes 65 seconds to Format::elapsed.
    return Format::elapsed(call.connectedAtTime().secsTo(now));
}

void CallStatus::update()
{
    // Ticking is set on every update, so hiding the status or leaving the counted state stops the
    // timer.
    if (m_clock)
        m_clock->setTicking(counting() && m_shown);
    const QString text =
        m_hasCall ? textFor(m_call, m_clock ? m_clock->now() : QDateTime()) : QString();
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

} // namespace kq::ui
