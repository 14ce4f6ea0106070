#pragma once

#include "core/Call.h"
#include "core/CallState.h"
#include "core/CallStatistics.h"
#include "core/RegistrationState.h"
#include "core/SipClient.h"
#include "data/Account.h"
#include "data/Recents.h"
#include "telephony/CallerNameOrder.h"
#include "telephony/PhoneActiveCall.h"
#include "telephony/PhoneLiveStatistics.h"
#include "telephony/PhoneRegistration.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kq {

class CallAudio;
class CoreEvents;

// The one telephony model of the app: the SIP registration, the active call and the call held
// behind it, and every operation the call screens use. Lives on the main thread; the core's
// callbacks reach it through CoreEvents, the audio completions through queued calls.
class Phone : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::PhoneRegistration registration READ registration NOTIFY registrationStateChanged)
    Q_PROPERTY(bool startingCall READ startingCall NOTIFY startingCallChanged)
    // Each optional as a has… flag and the value (an empty record or text while absent).
    Q_PROPERTY(bool hasActiveCall READ hasActiveCall NOTIFY activeCallChanged)
    Q_PROPERTY(kq::PhoneActiveCall activeCall READ activeCallRecord NOTIFY activeCallChanged)
    Q_PROPERTY(bool hasHeldCall READ hasHeldCall NOTIFY heldCallChanged)
    Q_PROPERTY(kq::PhoneActiveCall heldCall READ heldCallRecord NOTIFY heldCallChanged)
    Q_PROPERTY(bool hasActiveSipCallId READ hasActiveSipCallId NOTIFY activeSipCallIdChanged)
    Q_PROPERTY(QString activeSipCallId READ activeSipCallIdText NOTIFY activeSipCallIdChanged)
    Q_PROPERTY(
        bool callMinimized READ callMinimized WRITE setCallMinimized NOTIFY callMinimizedChanged)
    // The main window clears it with clearLastError().
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    // Read again on refreshLiveStatistics(), which the statistics panel calls once a second.
    Q_PROPERTY(
        kq::PhoneLiveStatistics liveStatistics READ liveStatistics NOTIFY liveStatisticsChanged)
    Q_PROPERTY(QString accountUsername READ accountUsername NOTIFY accountChanged)
    Q_PROPERTY(kq::Recents* recents READ recentsObject CONSTANT)

public:
    using Registration = PhoneRegistration;
    using ActiveCall = PhoneActiveCall;

    // Packet counters of the active call and the audio bridge's own counters.
    struct Counters {
        quint64 packetsIn = 0;
        quint64 packetsOut = 0;
        qint64 micFrames = 0;
        qint64 restarts = 0;
        bool operator==(const Counters&) const = default;
    };

    // `audio` may be given for tests (a simulated engine); otherwise Phone makes its own.
    Phone(core::SipClientFactory clientFactory, Account account,
          std::unique_ptr<CallAudio> audio = nullptr, QObject* parent = nullptr);
    ~Phone() override;

    // Observable state.
    Registration registration() const { return m_registration; }
    bool startingCall() const { return m_startingCall; }
    const std::optional<ActiveCall>& activeCall() const { return m_activeCall; }
    const std::optional<ActiveCall>& heldCall() const { return m_heldCall; }
    const std::optional<QString>& activeSipCallId() const { return m_activeSipCallId; }
    bool callMinimized() const { return m_callMinimized; }
    void setCallMinimized(bool minimized);
    const std::optional<QString>& lastError() const { return m_lastError; }
    void setLastError(const std::optional<QString>& error);
    Q_INVOKABLE void clearLastError() { setLastError(std::nullopt); }
    const Account& account() const { return m_account; }
    void setAccount(const Account& account);

    Recents& recents() { return *m_recents; }
    CallAudio& audio() { return *m_audio; }
    core::SipClient* client() const { return m_client.get(); }
    const std::optional<QString>& pendingDial() const { return m_pendingDial; }

    // Where callers without a name from the core are named; the application entry plugs in
    // the colleagues and the address book.
    CallerNameOrder& callerNames() { return m_callerNames; }

    // The record of the active or else the held call with that UUID.
    std::optional<ActiveCall> call(const QUuid& uuid) const;
    // Writes a changed copy of a record back into the slot that holds its UUID.
    void update(const ActiveCall& call);

    // The text the user sees for a failure of the core or of anything else.
    static QString errorText(const std::exception& error);
    // The text the user sees when a call to `party` ended before it connected: by the final SIP
    // status the far end or the server answered with (0: none), else the core's reason.
    static QString refusalText(const QString& party, int status, const QString& reason);

    // Client life cycle and registration.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void dialWhenRegistered(const QString& number);
    // How long a number waits for the registration before it is dropped.
    void setPendingDialTimeout(std::chrono::milliseconds timeout);

    // Placing calls.
    Q_INVOKABLE void dial(const QString& number);
    bool placeCall(const QString& number, const QUuid& uuid);
    std::optional<QString> displayName(const QString& number) const;

    // Answering and hanging up.
    Q_INVOKABLE void primaryAction();
    bool answer(const QUuid& uuid);
    void startAudio();
    Q_INVOKABLE void hangUp(const QUuid& uuid);

    // In-call controls.
    bool setHold(bool hold, const ActiveCall& call);
    Q_INVOKABLE void toggleHold();
    Q_INVOKABLE void swap();
    Q_INVOKABLE void transfer(const QString& target);
    // False without that call, or when the core refused a tone (the others are still sent).
    Q_INVOKABLE bool sendDTMF(const QString& tones, const QUuid& uuid);
    Q_INVOKABLE void toggleMute(bool muted, const QUuid& uuid);
    std::optional<core::CallStatistics> liveStats() const;
    std::optional<Counters> liveCounters() const;
    std::optional<QString> sipCallId(const QUuid& uuid) const;
    // The figures of liveStats(), liveCounters() and the audio bridge's last error, as last read.
    PhoneLiveStatistics liveStatistics() const { return m_liveStatistics; }
    Q_INVOKABLE void refreshLiveStatistics();

    // Handlers of the core's events; CoreEvents calls them on the main thread.
    void registrationChanged(const core::RegistrationState& state);
    void incoming(std::shared_ptr<core::Call> call);
    void callStateChanged(const QString& callId, const core::CallState& state);
    void callOperationFailed(const QString& callId, const QString& message);
    // `status`: the final SIP status that refused the call, 0 when there is none.
    void callEnded(const QUuid& uuid, const QString& reason, int status = 0);

    // Whether events from this bridge still belong to the running client.
    bool isCurrent(const CoreEvents* events) const { return events && events == m_events.get(); }
    // The clock that stamps connects; tests give a fixed one.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

signals:
    void registrationStateChanged();
    void startingCallChanged();
    void activeCallChanged();
    void heldCallChanged();
    void activeSipCallIdChanged();
    void callMinimizedChanged();
    void lastErrorChanged();
    void accountChanged();
    // A call ended and is gone from activeCall and heldCall (the call history reloads then).
    void callFinished();
    void liveStatisticsChanged();

private:
    bool hasActiveCall() const { return m_activeCall.has_value(); }
    ActiveCall activeCallRecord() const { return m_activeCall.value_or(ActiveCall()); }
    bool hasHeldCall() const { return m_heldCall.has_value(); }
    ActiveCall heldCallRecord() const { return m_heldCall.value_or(ActiveCall()); }
    bool hasActiveSipCallId() const { return m_activeSipCallId.has_value(); }
    QString activeSipCallIdText() const { return m_activeSipCallId.value_or(QString()); }
    bool hasLastError() const { return m_lastError.has_value(); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    QString accountUsername() const;
    Recents* recentsObject() const { return m_recents.get(); }

    void setRegistration(const Registration& registration);
    void setStartingCall(bool starting);
    void setActiveCall(const std::optional<ActiveCall>& call);
    void setHeldCall(const std::optional<ActiveCall>& call);
    void setActiveSipCallId(const std::optional<QString>& id);
    // Recomputes activeSipCallId after activeCall or calls changed.
    void syncActiveSipCallId();
    void storeCall(const QUuid& uuid, std::shared_ptr<core::Call> call);
    void removeCall(const QUuid& uuid);
    std::shared_ptr<core::Call> coreCall(const QUuid& uuid) const;
    void audioStarted(const QUuid& uuid, quint64 generation, const std::optional<QString>& error);
    void setAudioMuted(bool muted);
    void callEndedHook();
    void clearPendingDial();
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

    Registration m_registration;
    bool m_startingCall = false;
    std::optional<ActiveCall> m_activeCall;
    std::optional<ActiveCall> m_heldCall;
    std::optional<QString> m_activeSipCallId;
    bool m_callMinimized = false;
    std::optional<QString> m_lastError;
    std::unique_ptr<Recents> m_recents;
    Account m_account;
    core::SipClientFactory m_clientFactory;
    std::unique_ptr<core::SipClient> m_client;
    std::shared_ptr<CoreEvents> m_events;
    std::map<QUuid, std::shared_ptr<core::Call>> m_calls;
    std::optional<QString> m_pendingDial;
    QTimer m_pendingDialExpiry;
    std::unique_ptr<CallAudio> m_audio;
    quint64 m_audioStarts = 0; // audio starts asked for, so only the latest clears startingCall
    std::function<QDateTime()> m_now;
    CallerNameOrder m_callerNames;
    PhoneLiveStatistics m_liveStatistics;
};

} // namespace kq
