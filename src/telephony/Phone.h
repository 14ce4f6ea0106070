#pragma once

#include "core/Call.h"
#include "core/CallState.h"
#include "core/CallStatistics.h"
#include "core/RegistrationState.h"
#include "core/SipClient.h"
#include "data/Account.h"
#include "data/Recents.h"
#include "telephony/CallerNameOrder.h"
#include "telephony/CoreEventHandler.h"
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

// How long Phone waits for the things it owns, and the clock that stamps its calls; the app
// takes the defaults, tests shorten the waits and set the clock.
struct PhoneSettings {
    // A number that waits for the registration is dropped after this.
    std::chrono::milliseconds pendingDialTimeout{30000};
    // How long an ended call's reason stays.
    std::chrono::milliseconds endReasonTime{4000};
    // How often the active call's figures are read while it is connected.
    std::chrono::milliseconds statisticsInterval{1000};
    // Now, in UTC; empty: the system's clock.
    std::function<QDateTime()> clock;
};

// The one telephony model of the app: the SIP registration, the active call and the call held
// behind it, and every operation the call screens use. Its public face is what the views, the
// session and the call windows use; the core's events reach it only through its CoreEvents
// bridge (as the CoreEventHandler it is privately), the audio completions through queued calls,
// and tests through the same public face and PhoneSettings. Lives on the main thread.
class Phone : public QObject, private CoreEventHandler {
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
    // An outgoing call that just ended before it connected and why ("1002 is busy."), kept for
    // a few seconds so that the call window can say it as it closes; gone as soon as another
    // call begins.
    Q_PROPERTY(bool hasEndedCall READ hasEndedCall NOTIFY endedCallChanged)
    Q_PROPERTY(kq::PhoneActiveCall endedCall READ endedCallRecord NOTIFY endedCallChanged)
    Q_PROPERTY(QString endReason READ endReason NOTIFY endedCallChanged)
    // A snapshot Phone reads once a second while the active call is connected; cleared when
    // there is none.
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

    using Settings = PhoneSettings;

    // `audio` may be given for tests (a simulated engine); otherwise Phone makes its own.
    Phone(core::SipClientFactory clientFactory, Account account,
          std::unique_ptr<CallAudio> audio = nullptr, Settings settings = {},
          QObject* parent = nullptr);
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
    Q_INVOKABLE void clearLastError() { setLastError(std::nullopt); }
    const std::optional<ActiveCall>& endedCall() const { return m_endedCall; }
    QString endReason() const { return m_endReason; }
    // The user has read why the call did not go through: its window may go now.
    Q_INVOKABLE void dismissEndedCall() { setEndedCall(std::nullopt); }

    // For the session: the SIP account, the client that registers it, and a number waiting
    // for the registration.
    const Account& account() const { return m_account; }
    void setAccount(const Account& account);
    core::SipClient* client() const { return m_client.get(); }
    const std::optional<QString>& pendingDial() const { return m_pendingDial; }
    // This computer's call list.
    Recents& recents() { return *m_recents; }
    // Where callers without a name from the core are named; the session plugs in the
    // colleagues, the application entry the address book.
    CallerNameOrder& callerNames() { return m_callerNames; }

    // The text the user sees for a failure of the core or of anything else.
    static QString errorText(const std::exception& error);

    // Client life cycle and registration.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void dialWhenRegistered(const QString& number);
    // The phone system is heard from (its server answered a request, its live feed connected):
    // a registration that failed and waits for its next try registers now rather than after
    // the back-off. Nothing while registered, while a REGISTER is on its way, or without a
    // client.
    void registerAgainNow();

    // The call screens' operations.
    Q_INVOKABLE void dial(const QString& number);
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void hangUp(const QUuid& uuid);
    Q_INVOKABLE void toggleHold();
    Q_INVOKABLE void swap();
    Q_INVOKABLE void transfer(const QString& target);
    // False without that call, or when the core refused a tone (the others are still sent).
    Q_INVOKABLE bool sendDTMF(const QString& tones, const QUuid& uuid);
    Q_INVOKABLE void toggleMute(bool muted, const QUuid& uuid);
    // The SIP Call-ID of the active or held call with that UUID (the server's call control).
    std::optional<QString> sipCallId(const QUuid& uuid) const;
    // The figures of the active call's statistics, its counters and the audio bridge's last
    // error, as last read.
    PhoneLiveStatistics liveStatistics() const { return m_liveStatistics; }

signals:
    void registrationStateChanged();
    void startingCallChanged();
    void activeCallChanged();
    void heldCallChanged();
    void activeSipCallIdChanged();
    void callMinimizedChanged();
    void lastErrorChanged();
    void endedCallChanged();
    void accountChanged();
    // A call ended and is gone from activeCall and heldCall (the call history reloads then).
    void callFinished();
    void liveStatisticsChanged();

private:
    // CoreEventHandler: what CoreEvents delivers on the main thread.
    bool servesBridge(const CoreEvents* events) const override
    {
        return events && events == m_events.get();
    }
    void handleRegistrationState(const core::RegistrationState& state) override;
    void handleIncomingCall(std::shared_ptr<core::Call> call) override;
    void handleCallState(const QString& callId, const core::CallState& state) override;
    void handleCallOperationFailure(const QString& callId, const QString& message) override;
    // `status`: the final SIP status that refused the call, 0 when there is none.
    void callEnded(const QUuid& uuid, const QString& reason, int status = 0);

    // The text the user sees when a call to `party` ended before it connected: by the final SIP
    // status the far end or the server answered with (0: none), else the core's reason.
    static QString refusalText(const QString& party, int status, const QString& reason);

    // The record of the active or else the held call with that UUID.
    std::optional<ActiveCall> call(const QUuid& uuid) const;
    // Writes a changed copy of a record back into the slot that holds its UUID.
    void update(const ActiveCall& call);
    void setLastError(const std::optional<QString>& error);
    bool placeCall(const QString& number, const QUuid& uuid);
    std::optional<QString> displayName(const QString& number) const;
    bool answer(const QUuid& uuid);
    void startAudio();
    bool setHold(bool hold, const ActiveCall& call);
    std::optional<core::CallStatistics> liveStats() const;
    std::optional<Counters> liveCounters() const;
    // Reads the snapshot now; the ticker does it once a second while a call is connected.
    void refreshLiveStatistics();

    bool hasActiveCall() const { return m_activeCall.has_value(); }
    ActiveCall activeCallRecord() const { return m_activeCall.value_or(ActiveCall()); }
    bool hasHeldCall() const { return m_heldCall.has_value(); }
    ActiveCall heldCallRecord() const { return m_heldCall.value_or(ActiveCall()); }
    bool hasActiveSipCallId() const { return m_activeSipCallId.has_value(); }
    QString activeSipCallIdText() const { return m_activeSipCallId.value_or(QString()); }
    bool hasEndedCall() const { return m_endedCall.has_value(); }
    ActiveCall endedCallRecord() const { return m_endedCall.value_or(ActiveCall()); }
    // Keeps the call that just ended with the reason it did not go through; none clears it.
    void setEndedCall(const std::optional<ActiveCall>& call, const QString& reason = {});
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
    // Logs the "dialed" line of a placed call once its Call-ID is known.
    void logDialed(const QUuid& uuid);
    std::shared_ptr<core::Call> coreCall(const QUuid& uuid) const;
    void audioStarted(const QUuid& uuid, quint64 generation, const std::optional<QString>& error);
    void setAudioMuted(bool muted);
    void clearPendingDial();
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

    Registration m_registration;
    bool m_startingCall = false;
    std::optional<ActiveCall> m_activeCall;
    std::optional<ActiveCall> m_heldCall;
    std::optional<QString> m_activeSipCallId;
    bool m_callMinimized = false;
    std::optional<QString> m_lastError;
    std::optional<ActiveCall> m_endedCall;
    QString m_endReason;
    QTimer m_endedCallExpiry;
    std::unique_ptr<Recents> m_recents;
    Account m_account;
    core::SipClientFactory m_clientFactory;
    std::unique_ptr<core::SipClient> m_client;
    std::shared_ptr<CoreEvents> m_events;
    std::map<QUuid, std::shared_ptr<core::Call>> m_calls;
    // Placed calls whose "dialed" line waits for the core's Call-ID.
    struct UnloggedDial {
        QString number;
        bool second = false;
    };
    std::map<QUuid, UnloggedDial> m_unloggedDials;
    std::optional<QString> m_pendingDial;
    QTimer m_pendingDialExpiry;
    QTimer m_statisticsTicker;
    std::unique_ptr<CallAudio> m_audio;
    quint64 m_audioStarts = 0; // audio starts asked for, so only the latest clears startingCall
    std::function<QDateTime()> m_now;
    CallerNameOrder m_callerNames;
    PhoneLiveStatistics m_liveStatistics;
};

} // namespace kq
