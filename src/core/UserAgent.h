#pragma once

#include "core/ClientDelegate.h"
#include "core/LibreSettings.h"
#include "core/LoopDiagnostics.h"
#include "core/RegistrationState.h"
#include "core/SipAccount.h"
#include "core/SipServer.h"
#include "core/SipStack.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sip_msg;
struct sipsess_sock;
struct sipevent_sock;
struct sip_lsnr;

namespace kq::core {

class LibreCall;
class Registration;

// One account on its SIP stack: its identity and credentials, its registration, the requests
// it takes outside the calls (answered itself, handed to a call, or refused), the calls in
// progress and the delivery of every event to the delegate. The public operations are called
// on the main thread and cross to the loop; the rest runs on the loop.
class UserAgent final : public std::enable_shared_from_this<UserAgent>, private SipStack::Owner {
public:
    // Throws CoreError (invalidSettings) for an account it cannot use.
    static std::shared_ptr<UserAgent> create(const SipAccount& account,
                                             std::shared_ptr<ClientDelegate> delegate,
                                             LibreSettings settings = {});
    ~UserAgent();

    void start();
    // Returns at once; the loop ends the calls, unregisters and ends behind it.
    void stop();
    void reregister();
    // See SipStack::networkChanged(); any thread.
    void networkChanged();
    std::shared_ptr<LibreCall> call(const QString& to);

    std::optional<LoopDiagnostics> diagnostics();

    // Loop side, used by LibreCall.
    SipStack& stack() { return *m_stack; }
    ReLoop& loop() { return m_stack->loop(); }
    const LibreSettings::Timing& timing() const { return m_stack->timing(); }
    struct sipsess_sock* sessionSocket() const { return m_sessionSocket; }
    const QByteArray& localUri() const { return m_localUri; }
    const QByteArray& user() const { return m_user; }
    const QString& domain() const { return m_domain; }
    bool srtpRequired() const { return m_account.srtpRequired; }
    void emitCallState(const QString& callId, const CallState& state);
    void emitOperationFailed(const QString& callId, const QString& message);
    void removeCall(const LibreCall* call);
    static int authenticate(char** user, char** password, const char* realm, void* arg);

private:
    UserAgent(const SipAccount& account, SipServer server, std::shared_ptr<ClientDelegate> delegate,
              LibreSettings settings);
    // Calls the delegate unless stopped; loop thread.
    template <typename F> void deliver(F&& f);
    int liveCalls(); // any thread

    // Life; loop.
    void setUp();
    void setUpRegistration();
    void setRegistration(const RegistrationState& state);
    void shutDown();
    void releaseAll();
    void atLoopEnd(); // once the loop ended

    // SipStack::Owner.
    void connectionsDropped() override;
    void registerAnew() override;
    void serverFound() override;
    void lookupSettingsChanged() override;
    bool registered() const override;
    void linkLost(const QString& why) override;

    // Requests outside the dialogs, incoming calls; loop.
    static void onIncoming(const struct sip_msg* msg, void* arg);
    static bool onRequest(const struct sip_msg* msg, void* arg);
    bool referNotify(const struct sip_msg* msg);
    static bool onSubscribe(const struct sip_msg* msg, void* arg);

    const SipAccount m_account;
    const QByteArray m_user;     // escaped for a URI
    const QString m_domain;      // the server's host as a URI has it
    const QByteArray m_localUri; // sip:user@domain
    const std::shared_ptr<SipStack> m_stack;
    std::shared_ptr<ClientDelegate> m_delegate; // dropped at stop: calls the app keeps hold us
    std::mutex m_deliveryMutex;                 // m_delegate and m_stopping, for delivery
    std::atomic<bool> m_stopping{false};
    bool m_started = false; // main thread

    // Loop thread only.
    struct sip_lsnr* m_listener = nullptr;
    struct sipsess_sock* m_sessionSocket = nullptr;
    struct sipevent_sock* m_eventSocket = nullptr;
    std::unique_ptr<Registration> m_binding;
    std::optional<RegistrationState> m_registration; // as last reported
    std::vector<std::shared_ptr<LibreCall>> m_calls;

    // Calls as other threads know them, for the limit of two at once.
    std::mutex m_knownMutex;
    std::vector<std::weak_ptr<LibreCall>> m_known;
};

template <typename F> void UserAgent::deliver(F&& f)
{
    std::lock_guard lock(m_deliveryMutex);
    if (!m_stopping && m_delegate)
        f(*m_delegate);
}

} // namespace kq::core
