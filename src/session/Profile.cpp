/*
 * Keeps the signed-in user's do-not-disturb switch, forwarding rules and voicemail box in step
 * with the session's Me and with the server. Changes go out through scopedAnswer and come back as
 * an edited Me through meEdited; the session stores that user and calls refresh, which copies the
 * values into the properties and signals only those that changed. Do-not-disturb switches at once
 * and numbers each request, so that a refused newest request restores the value the server last
 * accepted.
 */
#include "session/Profile.h"

#include "data/API.h"
#include "data/DndPatch.h"
#include "data/Endpoints.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionScope.h"

#include <QCoreApplication>
#include <QPointer>

namespace kq {

Profile::Profile(SessionScope& scope, QObject* parent) : QObject(parent), m_scope(scope) {}

void Profile::edit(const std::function<void(Me&)>& change)
{
    // The edit works on a copy; nothing changes until the session stores the emitted user. With no
    // user held, the change is dropped.
    std::optional<Me> me = m_scope.me();
    if (!me)
        return;
    change(*me);
    emit meEdited(*me);
}

QCoro::Task<bool> Profile::saveForwarding(Forwarding rules)
{
    API* api = m_scope.api();
    if (!api)
        co_return false;
    // This is a counter, so overlapping saves keep savingForwarding true until the last one ends.
    ++m_savingForwarding;
    emit savingForwardingChanged();
    const auto answer = co_await scopedAnswer(
        m_scope, this, api->put<Forwarding>(Endpoints::forwarding(), std::move(rules)));
    // Once the object is gone, it returns before touching the counter or emitting anything.
    if (answer.featureGone)
        co_return false;
    --m_savingForwarding;
    emit savingForwardingChanged();
    // The counter has already been lowered, so the saving indicator clears even for a dropped
    // answer.
    if (answer.stale)
        co_return false;
    if (!answer.value) {
        emit failed(answer.failureText());
        co_return false;
    }
    const Forwarding& stored = *answer.value;
    // The rules stored are the ones the server answered with, not the ones sent.
    edit([&](Me& me) { me.forwarding = stored; });
    co_return true;
}

QCoro::Task<> Profile::setDoNotDisturb(bool wanted)
{
    API* api = m_scope.api();
    const std::optional<Me> me = m_scope.me();
    if (!api || !me)
        co_return;
    // Only the first of overlapping requests records the value from before the change; later ones
    // would read the optimistic value.
    if (m_dndInFlight == 0)
        m_dndConfirmed = me->dnd;
    const quint64 request = ++m_dndSent;
    ++m_dndInFlight;
    m_dndNewestRefused = false;
    edit([wanted](Me& user) { user.dnd = wanted; });

    const auto answer =
        co_await scopedAnswer(m_scope, this, api->patch(Endpoints::user(me->id), DndPatch{wanted}));
    if (answer.featureGone || answer.stale)
        co_return;
    const bool refused = answer.failure != nullptr;
    --m_dndInFlight;
    // Example: request 1 (on) and request 2 (off) are sent, and 2 is accepted first, giving
    // accepted=2 and confirmed=off. When 1 is accepted later, 1 < 2, so it changes nothing.
    if (!refused && request > m_dndAccepted) {
        m_dndAccepted = request;
        m_dndConfirmed = wanted;
    }
    // Only the outcome of the newest request decides whether the switch is put back.
    if (request == m_dndSent)
        m_dndNewestRefused = refused;
    // The switch shows what the server holds once the newest change was refused: the newest
    // change it accepted, whichever order the answers came in.
    if (const std::optional<Me> now = m_scope.me();
        m_dndNewestRefused && now && now->dnd != m_dndConfirmed)
        edit([this](Me& user) { user.dnd = m_dndConfirmed; });
    if (refused)
        emit failed(answer.failureText());
}

void Profile::requestDoNotDisturb(bool wanted)
{
    // The task is started and not awaited.
    [[maybe_unused]] auto task = setDoNotDisturb(wanted);
}

void Profile::refresh()
{
    const std::optional<Me> me = m_scope.me();
    // A missing user or a missing value both count as off.
    const bool dnd = me && me->dnd.value_or(false);
    Forwarding rules = me ? me->forwarding.value_or(Forwarding{}) : Forwarding{};
    const QString box = me ? me->voicemailBoxId.value_or(QString()) : QString();
    if (dnd != m_doNotDisturb) {
        m_doNotDisturb = dnd;
        emit doNotDisturbChanged();
    }
    if (rules != m_forwarding) {
        m_forwarding = std::move(rules);
        emit forwardingChanged();
    }
    if (box != m_voicemailBoxId) {
        m_voicemailBoxId = box;
        emit voicemailBoxIdChanged();
    }
}

QString Profile::summary(const Forwarding& rules)
{
    if (rules.always)
        return QCoreApplication::translate("Profile", "All calls");
    // Example: busy and offline set, with always unset, gives "2 rules".
    const int count = int(rules.busy.has_value()) + int(rules.noAnswer.has_value()) +
                      int(rules.offline.has_value());
    if (count == 0)
        return QCoreApplication::translate("Profile", "Off");
    return QCoreApplication::translate("Profile", "%1 rules").arg(count);
}

void Profile::reset()
{
    m_dndInFlight = 0;
    // Every request sent so far now counts as accepted, so none of them can win the request >
    // m_dndAccepted test.
    m_dndAccepted = m_dndSent;
    m_dndConfirmed.reset();
    m_dndNewestRefused = false;
}

} // namespace kq
