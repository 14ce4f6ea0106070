/*
 * Gives tests direct access to Phone's internal steps, its event handlers and its timing knobs.
 * Each member is a static one-liner that takes the Phone by reference and forwards to it, so the
 * class keeps no state of its own. Any order a call needs is Phone's own order. The exception is
 * bridge(), which builds a fresh CoreEvents around the phone instead of forwarding.
 */
#pragma once

#include "telephony/CoreEvents.h"
#include "telephony/Phone.h"

#include <memory>

namespace kq {

// What tests reach inside Phone beyond what the app uses: its internal steps, the core's
// events delivered directly, and the knobs that make waits short.
class PhoneTestAccess {
public:
    static std::optional<Phone::ActiveCall> call(const Phone& phone, const QUuid& uuid)
    {
        // Returns a copy of the call's state as an optional, so an unknown uuid gives nullopt.
        return phone.call(uuid);
    }
    // Writes the whole ActiveCall back into the phone, replacing the stored one with the same
    // identity.
    static void update(Phone& phone, const Phone::ActiveCall& call) { phone.update(call); }
    static void setLastError(Phone& phone, const std::optional<QString>& error)
    {
        phone.setLastError(error);
    }
    static bool placeCall(Phone& phone, const QString& number, const QUuid& uuid)
    {
        return phone.placeCall(number, uuid);
    }
    static std::optional<QString> displayName(const Phone& phone, const QString& number)
    {
        return phone.displayName(number);
    }
    static bool answer(Phone& phone, const QUuid& uuid) { return phone.answer(uuid); }
    static void startAudio(Phone& phone) { phone.startAudio(); }
    static bool setHold(Phone& phone, bool hold, const Phone::ActiveCall& call)
    {
        return phone.setHold(hold, call);
    }
    static std::optional<core::CallStatistics> liveStats(const Phone& phone)
    {
        return phone.liveStats();
    }
    static std::optional<Phone::Counters> liveCounters(const Phone& phone)
    {
        return phone.liveCounters();
    }
    static void refreshLiveStatistics(Phone& phone) { phone.refreshLiveStatistics(); }
    // Dereferences m_audio without a check, so the phone must already have its audio object when
    // this is called.
    static CallAudio& audio(Phone& phone) { return *phone.m_audio; }
    // A bridge of the phone's own kind, which the phone's running client does not use.
    static std::shared_ptr<CoreEvents> bridge(Phone& phone)
    {
        // Each call makes a new CoreEvents, owned by the caller, that delivers core events to this
        // phone as its CoreEventHandler. A test can then inject events as if they came from the
        // core.
        return std::make_shared<CoreEvents>(&phone, static_cast<CoreEventHandler&>(phone));
    }
    static void handleCallState(Phone& phone, const QString& callId, const core::CallState& state)
    {
        phone.handleCallState(callId, state);
    }
    // Shortens how long a dial may stay pending, so a timeout test finishes in milliseconds.
    static void setPendingDialTimeout(Phone& phone, std::chrono::milliseconds timeout)
    {
        phone.setPendingDialTimeout(timeout);
    }
    static void setEndReasonTime(Phone& phone, std::chrono::milliseconds time)
    {
        phone.setEndReasonTime(time);
    }
    // Clears the remembered ended call, as if its end reason had already expired.
    static void forgetEndedCall(Phone& phone) { phone.setEndedCall(std::nullopt); }
    static void setStatisticsInterval(Phone& phone, std::chrono::milliseconds interval)
    {
        phone.setStatisticsInterval(interval);
    }
    static bool publishesStatistics(const Phone& phone) { return phone.publishesStatistics(); }
    // Replaces the phone's source of the current time, so tests can control the timestamps it
    // derives.
    static void setClock(Phone& phone, std::function<QDateTime()> now)
    {
        phone.setClock(std::move(now));
    }
};

} // namespace kq
