#include "telephony/Phone.h"

#include "core/CoreError.h"
#include "data/Log.h"
#include "data/Recents.h"
#include "data/ShownText.h"
#include "telephony/AudioError.h"
#include "telephony/CallAudio.h"
#include "telephony/CoreEvents.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>

namespace kq {

using core::CallState;
using core::RegistrationState;

namespace {

// The log form of the core's states: the case name and its payload, if any.
QString describe(const RegistrationState& state)
{
    switch (state.kind) {
    case RegistrationState::Kind::Registered:
        return QStringLiteral("registered");
    case RegistrationState::Kind::Failed:
        return QStringLiteral("failed(%1)").arg(state.text);
    case RegistrationState::Kind::Registering:
        return QStringLiteral("registering");
    case RegistrationState::Kind::Unregistered:
        break;
    }
    return QStringLiteral("unregistered");
}

QString describe(const CallState& state)
{
    switch (state.kind) {
    case CallState::Kind::TransferFailed:
        return QStringLiteral("transferFailed(%1)").arg(state.reason);
    case CallState::Kind::Ended:
        return QStringLiteral("ended(%1)").arg(state.reason);
    case CallState::Kind::Ringing:
        return QStringLiteral("ringing");
    case CallState::Kind::Connected:
        return QStringLiteral("connected");
    case CallState::Kind::Held:
        return QStringLiteral("held");
    case CallState::Kind::Transferring:
        break;
    }
    return QStringLiteral("transferring");
}

// Every Unicode White_Space character goes, wherever it stands; nothing else changes.
QString withoutWhitespace(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            cleaned.append(c);
    }
    return cleaned;
}

const QString kLocal = QStringLiteral("local");

} // namespace

Phone::Phone(core::SipClientFactory clientFactory, Account account,
             std::unique_ptr<CallAudio> audio, Settings settings, QObject* parent)
    : QObject(parent), m_recents(std::make_unique<Recents>()), m_account(std::move(account)),
      m_clientFactory(std::move(clientFactory)),
      m_audio(audio ? std::move(audio) : std::make_unique<CallAudio>()),
      m_now(std::move(settings.clock))
{
    m_pendingDialExpiry.setSingleShot(true);
    m_pendingDialExpiry.setInterval(settings.pendingDialTimeout);
    m_endedCallExpiry.setSingleShot(true);
    m_endedCallExpiry.setInterval(settings.endReasonTime);
    connect(&m_endedCallExpiry, &QTimer::timeout, this, [this] { setEndedCall(std::nullopt); });
    m_statisticsTicker.setInterval(settings.statisticsInterval);
    connect(&m_statisticsTicker, &QTimer::timeout, this, &Phone::refreshLiveStatistics);
    connect(&m_pendingDialExpiry, &QTimer::timeout, this, [this] {
        if (!m_pendingDial)
            return;
        // The caller was told the call would be placed; hours later it would surprise everyone.
        log("call", "queued dial of " + *m_pendingDial + " dropped: not registered in time",
            LogLevel::Error);
        const QString number = *m_pendingDial;
        m_pendingDial.reset();
        setLastError(QStringLiteral("The call to %1 was not placed: the phone could not "
                                    "register in time")
                         .arg(number.trimmed()));
    });
}

Phone::~Phone() = default;

// ---- observable state ----

void Phone::setRegistration(const Registration& registration)
{
    const bool changed = !(registration == m_registration);
    m_registration = registration;
    if (changed)
        emit registrationStateChanged();
}

void Phone::setStartingCall(bool starting)
{
    const bool changed = starting != m_startingCall;
    m_startingCall = starting;
    if (changed)
        emit startingCallChanged();
}

void Phone::setActiveCall(const std::optional<ActiveCall>& call)
{
    const bool changed = call != m_activeCall;
    m_activeCall = call;
    syncActiveSipCallId();
    if (changed)
        emit activeCallChanged();
    // The statistics are read while the active call is connected, the first at once; without
    // one the snapshot is emptied.
    const bool connected = m_activeCall && m_activeCall->status == ActiveCall::Status::Connected;
    if (connected && !m_statisticsTicker.isActive()) {
        m_statisticsTicker.start();
        refreshLiveStatistics();
    } else if (!connected && m_statisticsTicker.isActive()) {
        m_statisticsTicker.stop();
        refreshLiveStatistics();
    }
}

void Phone::setEndedCall(const std::optional<ActiveCall>& call, const QString& reason)
{
    const QString text = call ? reason : QString();
    if (call)
        m_endedCallExpiry.start();
    else
        m_endedCallExpiry.stop();
    if (call == m_endedCall && text == m_endReason)
        return;
    m_endedCall = call;
    m_endReason = text;
    emit endedCallChanged();
}

void Phone::setHeldCall(const std::optional<ActiveCall>& call)
{
    const bool changed = call != m_heldCall;
    m_heldCall = call;
    if (changed)
        emit heldCallChanged();
}

void Phone::setActiveSipCallId(const std::optional<QString>& id)
{
    const bool changed = id != m_activeSipCallId;
    m_activeSipCallId = id;
    if (changed)
        emit activeSipCallIdChanged();
}

void Phone::setCallMinimized(bool minimized)
{
    const bool changed = minimized != m_callMinimized;
    m_callMinimized = minimized;
    if (changed)
        emit callMinimizedChanged();
}

void Phone::setLastError(const std::optional<QString>& error)
{
    const bool changed = error != m_lastError;
    m_lastError = error;
    if (changed)
        emit lastErrorChanged();
    // Every failure shown reaches the log, a repeated one too.
    if (m_lastError)
        log("phone", *m_lastError, LogLevel::Error);
}

void Phone::setAccount(const Account& account)
{
    const bool changed = !(account == m_account);
    // A number queued before sign-in, or before the device registration handed a new password
    // or edge, is for this user still; only another user's phone must not dial it.
    const bool otherUser =
        !m_account.username.isEmpty() &&
        (account.username != m_account.username || account.server != m_account.server);
    if (otherUser)
        clearPendingDial();
    m_account = account;
    if (changed)
        emit accountChanged();
}

QString Phone::accountUsername() const
{
    return m_account.username;
}

void Phone::syncActiveSipCallId()
{
    std::optional<QString> id;
    if (m_activeCall) {
        // Empty while the core is still placing an outgoing call.
        if (auto call = coreCall(m_activeCall->uuid); call && !call->callId().isEmpty())
            id = call->callId();
    }
    if (id != m_activeSipCallId)
        setActiveSipCallId(id);
}

void Phone::storeCall(const QUuid& uuid, std::shared_ptr<core::Call> call)
{
    m_calls[uuid] = std::move(call);
    syncActiveSipCallId();
}

void Phone::removeCall(const QUuid& uuid)
{
    logDialed(uuid);
    m_unloggedDials.erase(uuid);
    m_calls.erase(uuid);
    syncActiveSipCallId();
}

void Phone::logDialed(const QUuid& uuid)
{
    const auto dial = m_unloggedDials.find(uuid);
    const auto call = coreCall(uuid);
    if (dial == m_unloggedDials.end() || !call || call->callId().isEmpty())
        return;
    log("call", "dialed " + dial->second.number + ": " + call->callId() +
                    (dial->second.second ? QStringLiteral(" (second call)") : QString()));
    m_unloggedDials.erase(dial);
}

std::shared_ptr<core::Call> Phone::coreCall(const QUuid& uuid) const
{
    const auto it = m_calls.find(uuid);
    return it == m_calls.end() ? nullptr : it->second;
}

std::optional<Phone::ActiveCall> Phone::call(const QUuid& uuid) const
{
    if (m_activeCall && m_activeCall->uuid == uuid)
        return m_activeCall;
    if (m_heldCall && m_heldCall->uuid == uuid)
        return m_heldCall;
    return std::nullopt;
}

void Phone::update(const ActiveCall& call)
{
    if (m_activeCall && m_activeCall->uuid == call.uuid)
        setActiveCall(call);
    else if (m_heldCall && m_heldCall->uuid == call.uuid)
        setHeldCall(call);
}

void Phone::setAudioMuted(bool muted)
{
    m_audio->setMuted(muted);
}

// ---- error texts ----

QString Phone::errorText(const std::exception& error)
{
    if (const auto* core = dynamic_cast<const core::CoreError*>(&error)) {
        switch (core->kind()) {
        case core::CoreError::Kind::InvalidSettings:
            return tr("Invalid settings: %1").arg(core->text());
        case core::CoreError::Kind::Message:
            return core->text();
        case core::CoreError::Kind::Unreachable:
            return tr("Cannot reach %1. Check your connection or VPN.").arg(core->text());
        case core::CoreError::Kind::Timeout:
            return tr("%1 did not answer.").arg(core->text());
        }
    }
    if (const auto* audio = dynamic_cast<const AudioError*>(&error))
        return audio->description();
    return QString::fromUtf8(error.what());
}

QString Phone::refusalText(const QString& party, int status, const QString& reason)
{
    switch (status) {
    case 404:
    case 484:
    case 604:
        return tr("%1 was not found.").arg(party);
    case 486:
    case 600:
        return tr("%1 is busy.").arg(party);
    case 480:
        return tr("%1 is not available right now.").arg(party);
    case 408:
        return tr("%1 did not answer.").arg(party);
    case 603:
        return tr("%1 declined the call.").arg(party);
    case 403:
        return tr("The phone system does not allow calls to %1.").arg(party);
    default:
        break;
    }
    if (status >= 500 && status < 600)
        return tr("The phone system could not place the call to %1 (%2).").arg(party, reason);
    return tr("The call to %1 failed: %2").arg(party, reason);
}

// ---- client life cycle and registration ----

void Phone::start()
{
    if (!m_account.isComplete())
        return;
    // Linux has no microphone permission to ask for: a microphone that cannot be opened shows
    // up as the audio start's error instead.
    auto events = std::make_shared<CoreEvents>(this, static_cast<CoreEventHandler&>(*this));
    core::SipAccount sip;
    sip.server = m_account.server;
    sip.realm = m_account.realm;
    sip.username = m_account.username;
    sip.password = m_account.password;
    sip.tls = m_account.transport == QLatin1String("tls");
    sip.srtpRequired = m_account.srtp;
    std::unique_ptr<core::SipClient> client;
    try {
        client = m_clientFactory(sip, events);
        client->start();
    } catch (const std::exception& error) {
        setRegistration(Registration::failed(errorText(error)));
        return;
    }
    // A client left running would keep registering beside the new one.
    if (m_client)
        m_client->stop();
    m_client = std::move(client);
    m_events = std::move(events);
}

void Phone::stop()
{
    // A sign-out must not leave a call or a live microphone behind. A queued number stays
    // across a restart of the same account (its expiry still holds); another account drops it.
    if (m_heldCall)
        hangUp(m_heldCall->uuid);
    if (m_activeCall)
        hangUp(m_activeCall->uuid);
    m_audio->stop();
    if (m_client)
        m_client->stop();
    m_client.reset();
    m_events.reset();
    setRegistration(Registration::off());
}

void Phone::clearPendingDial()
{
    m_pendingDial.reset();
    m_pendingDialExpiry.stop();
}

void Phone::dialWhenRegistered(const QString& number)
{
    if (m_registration.kind == Registration::Kind::Registered) {
        dial(number);
        return;
    }
    m_pendingDial = number;
    m_pendingDialExpiry.start();
    if (m_client)
        m_client->reregister();
    else
        start();
}

void Phone::registerAgainNow()
{
    if (m_client && m_registration.kind == Registration::Kind::Failed)
        m_client->reregister();
}

void Phone::handleRegistrationState(const RegistrationState& state)
{
    log("sip", "registration " + describe(state));
    switch (state.kind) {
    case RegistrationState::Kind::Registered:
        setRegistration(Registration::registered());
        if (m_pendingDial) {
            const QString number = *m_pendingDial;
            clearPendingDial();
            dial(number);
        }
        break;
    case RegistrationState::Kind::Failed:
        setRegistration(Registration::failed(state.text));
        break;
    case RegistrationState::Kind::Registering:
        if (m_registration.kind != Registration::Kind::Registered)
            setRegistration(Registration::registering());
        break;
    case RegistrationState::Kind::Unregistered:
        setRegistration(Registration::off());
        break;
    }
}

// ---- placing calls ----

void Phone::dial(const QString& number)
{
    const QString cleaned = withoutWhitespace(number);
    if (cleaned.isEmpty() || m_heldCall)
        return;
    if (m_activeCall) {
        const ActiveCall active = *m_activeCall;
        if (active.status != ActiveCall::Status::Connected || active.transferring)
            return;
        if (!active.held && !setHold(true, active))
            return;
    }
    const bool firstCall = !m_activeCall;
    if (placeCall(cleaned, QUuid::createUuid()) && firstCall)
        startAudio();
}

bool Phone::placeCall(const QString& number, const QUuid& uuid)
{
    QString failure;
    if (!m_client) {
        failure = tr("Not connected to the phone system.");
    } else {
        std::shared_ptr<core::Call> call;
        try {
            call = m_client->call(number);
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (call) {
            // The core may still be placing it: its Call-ID, and with it the line, then comes
            // with its first event (or its end, whichever comes first).
            m_unloggedDials[uuid] = UnloggedDial{number, m_activeCall.has_value()};
            const std::optional<QString> name = displayName(number);
            storeCall(uuid, call);
            logDialed(uuid);
            setEndedCall(std::nullopt);
            if (m_activeCall)
                setHeldCall(m_activeCall);
            ActiveCall record;
            record.uuid = uuid;
            record.remote = number;
            record.remoteName = name;
            record.incoming = false;
            record.status = ActiveCall::Status::Calling;
            setActiveCall(record);
            setCallMinimized(false);
            m_recents->add(uuid, number, name, false);
            if (!m_heldCall)
                return true;
            // The second call talks at once, whatever the held call's mute was.
            m_audio->attach(call, false);
            return true;
        }
    }
    setLastError(failure);
    // The failed attempt gets an entry of its own: its UUID never named a call.
    const QUuid entry = QUuid::createUuid();
    m_recents->add(entry, number, std::nullopt, false);
    m_recents->finish(entry, m_lastError);
    return false;
}

std::optional<QString> Phone::displayName(const QString& number) const
{
    return m_callerNames.name(number);
}

// ---- incoming calls ----

void Phone::handleIncomingCall(std::shared_ptr<core::Call> call)
{
    // The caller's texts come from the far end's headers: shown as any text from outside is.
    const QString remote = ShownText::of(call->remote());
    std::optional<QString> name = call->remoteDisplayName();
    if (name)
        name = ShownText::of(*name);
    log("call", "incoming " + call->callId() + " from " + remote);
    if (m_activeCall) {
        // No call waiting: the caller is turned away and the call listed as missed.
        const QUuid entry = QUuid::createUuid();
        m_recents->add(entry, remote, name, true);
        m_recents->finish(entry, std::nullopt);
        call->hangUp();
        return;
    }
    const QUuid uuid = QUuid::createUuid();
    storeCall(uuid, call);
    setEndedCall(std::nullopt);
    if (!name)
        name = displayName(remote);
    ActiveCall record;
    record.uuid = uuid;
    record.remote = remote;
    record.remoteName = name;
    record.incoming = true;
    record.status = ActiveCall::Status::Incoming;
    setActiveCall(record);
    setCallMinimized(false);
    m_recents->add(uuid, remote, name, true);
}

// ---- call progress and end ----

void Phone::handleCallOperationFailure(const QString& callId, const QString& message)
{
    // An answer, hold, transfer or key tone the core took at once and could not carry out.
    log("call", callId + ": failed");
    setLastError(message);
}

void Phone::handleCallState(const QString& callId, const CallState& state)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(), [&](const auto& entry) {
        return entry.second->callId() == callId;
    });
    // The first event of a placed call brings its Call-ID: the "dialed" line comes first.
    if (it != m_calls.end())
        logDialed(it->first);
    log("call", callId + QStringLiteral(" → ") + describe(state));
    if (it == m_calls.end())
        return;
    const QUuid uuid = it->first;
    // An outgoing call's SIP Call-ID is known from its first event on.
    syncActiveSipCallId();
    std::optional<ActiveCall> record = call(uuid);
    if (!record)
        return;
    switch (state.kind) {
    case CallState::Kind::TransferFailed:
        record->transferring = false;
        setLastError(tr("Transfer failed: %1").arg(state.reason));
        break;
    case CallState::Kind::Ended:
        callEnded(uuid, state.reason, state.status);
        return;
    case CallState::Kind::Ringing:
        record->status = ActiveCall::Status::Ringing;
        break;
    case CallState::Kind::Connected:
        if (!record->connectedAt) {
            const QDateTime at = now();
            m_recents->markConnected(uuid, at);
            record->connectedAt = at;
        }
        record->status = ActiveCall::Status::Connected;
        record->held = false;
        record->transferring = false;
        break;
    case CallState::Kind::Held:
        record->held = true;
        break;
    case CallState::Kind::Transferring:
        record->transferring = true;
        break;
    }
    update(*record);
}

void Phone::callEnded(const QUuid& uuid, const QString& reason, int status)
{
    const std::optional<ActiveCall> ended = call(uuid);
    if (!ended)
        return;
    std::optional<QString> failure;
    if (!ended->connectedAt && !ended->incoming && reason != kLocal)
        failure = reason;
    m_recents->finish(uuid, failure);
    // Why the call did not go through shows where the user looks: in the call window as it
    // closes (kept open for it meanwhile), or in a notification (CallWindows).
    if (failure)
        setEndedCall(ended, refusalText(ended->remoteName.value_or(ended->remote), status, reason));
    removeCall(uuid);
    if (m_heldCall && m_heldCall->uuid == uuid) {
        setHeldCall(std::nullopt);
    } else {
        // The held call comes forward still on hold: the user resumes it when ready.
        const std::optional<ActiveCall> promoted = m_heldCall;
        setActiveCall(promoted);
        setHeldCall(std::nullopt);
        std::shared_ptr<core::Call> next = promoted ? coreCall(promoted->uuid) : nullptr;
        // The app hears of the end once the audio has followed. Muting at once is the safe side
        // while the switch is under way.
        if (next) {
            setAudioMuted(true);
            m_audio->attach(next, true, this, [this](bool attached) {
                if (attached)
                    emit callFinished();
                else
                    m_audio->stop(this, [this] { emit callFinished(); });
            });
        } else {
            m_audio->stop(this, [this] { emit callFinished(); });
        }
        return;
    }
    emit callFinished();
}

// ---- answering and hanging up ----

void Phone::primaryAction()
{
    // Only a call still ringing in is answered: a late click must not answer a connected call
    // again, nor open the microphone into a promoted call on hold.
    if (!m_activeCall || m_activeCall->status != ActiveCall::Status::Incoming)
        return;
    if (answer(m_activeCall->uuid))
        startAudio();
}

bool Phone::answer(const QUuid& uuid)
{
    const auto call = coreCall(uuid);
    if (!call)
        return false;
    try {
        call->answer();
    } catch (const std::exception& error) {
        setLastError(errorText(error));
        return false;
    }
    return true;
}

void Phone::startAudio()
{
    if (!m_activeCall)
        return;
    const auto call = coreCall(m_activeCall->uuid);
    if (!call)
        return;
    setStartingCall(true);
    const QUuid uuid = m_activeCall->uuid;
    const quint64 generation = ++m_audioStarts;
    QPointer<Phone> self(this);
    m_audio->start(call, [self, uuid, generation](std::optional<AudioError> error) {
        std::optional<QString> text;
        if (error)
            text = error->description();
        // On the audio queue here: only hop to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, uuid, generation, text] {
                if (self)
                    self->audioStarted(uuid, generation, text);
            },
            Qt::QueuedConnection);
    });
}

void Phone::audioStarted(const QUuid& uuid, quint64 generation, const std::optional<QString>& error)
{
    // A later start owns the flag until it completes itself.
    if (generation == m_audioStarts)
        setStartingCall(false);
    if (error) {
        setLastError("Audio: " + *error);
        return;
    }
    // Mute, hold, swap or promotion may have happened while the engine started: the microphone
    // follows the call as it is now, and is left alone when another call has the audio.
    if (!m_activeCall || m_activeCall->uuid != uuid)
        return;
    setAudioMuted(m_activeCall->muted || m_activeCall->held);
}

void Phone::hangUp(const QUuid& uuid)
{
    if (const auto call = coreCall(uuid))
        call->hangUp();
    callEnded(uuid, kLocal);
}

// ---- in-call controls ----

bool Phone::setHold(bool hold, const ActiveCall& record)
{
    const auto call = coreCall(record.uuid);
    if (!call)
        return false;
    try {
        call->setHold(hold);
    } catch (const std::exception& error) {
        setLastError(errorText(error));
        return false;
    }
    if (m_activeCall && m_activeCall->uuid == record.uuid)
        setAudioMuted(hold ? true : m_activeCall->muted);
    return true;
}

void Phone::toggleHold()
{
    if (!m_activeCall || m_activeCall->status != ActiveCall::Status::Connected)
        return;
    const ActiveCall active = *m_activeCall;
    setHold(!active.held, active);
}

void Phone::swap()
{
    if (!m_activeCall || !m_heldCall)
        return;
    const ActiveCall a = *m_activeCall;
    const ActiveCall b = *m_heldCall;
    log("call", "swap: " + b.remote + " to the foreground, " + a.remote + " on hold");
    setActiveCall(b);
    setHeldCall(a);
    if (const auto call = coreCall(b.uuid))
        m_audio->attach(call);
    if (!a.held)
        setHold(true, a);
    setHold(false, b);
}

void Phone::transfer(const QString& target)
{
    if (!m_activeCall)
        return;
    const auto call = coreCall(m_activeCall->uuid);
    if (!call)
        return;
    try {
        call->transfer(target);
    } catch (const std::exception& error) {
        setLastError(errorText(error));
    }
}

bool Phone::sendDTMF(const QString& tones, const QUuid& uuid)
{
    const auto call = coreCall(uuid);
    if (!call)
        return false;
    // One tone per character as the user sees it; the core refuses what is not a tone, and one
    // refusal does not stop the rest. True only when every tone went out, so the in-call keypad
    // shows no digit the far end never got.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, tones);
    qsizetype begin = 0;
    bool allSent = true;
    while (begin < tones.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0)
            end = tones.size();
        try {
            call->sendDtmf(tones.at(begin));
        } catch (const std::exception&) {
            allSent = false;
        }
        begin = end;
    }
    return allSent;
}

void Phone::toggleMute(bool muted, const QUuid& uuid)
{
    std::optional<ActiveCall> record = call(uuid);
    if (!record)
        return;
    record->muted = muted;
    update(*record);
    if (m_activeCall && m_activeCall->uuid == uuid)
        setAudioMuted(muted ? true : record->held);
}

std::optional<core::CallStatistics> Phone::liveStats() const
{
    if (!m_activeCall)
        return std::nullopt;
    const auto call = coreCall(m_activeCall->uuid);
    if (!call)
        return std::nullopt;
    return call->statistics();
}

void Phone::refreshLiveStatistics()
{
    PhoneLiveStatistics next;
    if (const std::optional<core::CallStatistics> stats = liveStats()) {
        next.valid = true;
        next.packetsReceived = stats->packetsReceived;
        next.packetsLost = stats->packetsLost;
        next.jitterMs = stats->jitterMs;
        next.hasFarEndLoss = stats->farEndLoss.has_value();
        next.farEndLoss = stats->farEndLoss.value_or(0);
        next.hasFarEndJitter = stats->farEndJitterMs.has_value();
        next.farEndJitterMs = stats->farEndJitterMs.value_or(0);
        next.hasRoundTrip = stats->roundTripMs.has_value();
        next.roundTripMs = stats->roundTripMs.value_or(0);
    }
    if (const std::optional<Counters> counters = liveCounters()) {
        next.packetsIn = counters->packetsIn;
        next.packetsOut = counters->packetsOut;
        next.micFrames = counters->micFrames;
        next.restarts = counters->restarts;
    }
    const std::optional<QString> audioError = m_audio->lastError();
    next.hasAudioError = audioError.has_value();
    next.audioError = audioError.value_or(QString());
    if (next == m_liveStatistics)
        return;
    m_liveStatistics = next;
    emit liveStatisticsChanged();
}

std::optional<Phone::Counters> Phone::liveCounters() const
{
    if (!m_activeCall)
        return std::nullopt;
    const auto call = coreCall(m_activeCall->uuid);
    if (!call)
        return std::nullopt;
    const std::vector<std::uint64_t> packets = call->counters();
    Counters counters;
    counters.packetsIn = packets.size() > 0 ? packets[0] : 0;
    counters.packetsOut = packets.size() > 1 ? packets[1] : 0;
    counters.micFrames = m_audio->micFrames();
    counters.restarts = m_audio->restarts();
    return counters;
}

std::optional<QString> Phone::sipCallId(const QUuid& uuid) const
{
    const auto call = coreCall(uuid);
    return call ? std::optional(call->callId()) : std::nullopt;
}

} // namespace kq
