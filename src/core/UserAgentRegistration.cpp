/*
 * Builds the agent's Registration and wires it back to the agent: setUpRegistration hands it the
 * registrar URI, timing and hooks, authenticate supplies credentials per challenge, and
 * setRegistration passes each new state to the delegates and the log. reregister posts a new
 * attempt onto the agent's loop, while onLookupChanged, called from the network watch, restarts a
 * waiting registration directly.
 */
#include "core/UserAgent.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/Registration.h"
#include "core/UserAgentSupport.h"

#include <mutex>

// The agent's registration: its settings, the credentials, the state reported, and the tries
// brought forward.

namespace kq::core {

namespace {

constexpr std::uint32_t kRegisterExpires = 600;

QString describeRegistration(const RegistrationState& state)
{
    using Kind = RegistrationState::Kind;
    switch (state.kind) {
    case Kind::Registered:
        return agent::withReason("registered", state.text);
    case Kind::Failed:
        return agent::withReason("failed", state.text);
    case Kind::Registering:
        return agent::withReason("registering", state.text);
    case Kind::Unregistered:
        return agent::withReason("unregistered", state.text);
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

} // namespace

void UserAgent::setUpRegistration()
{
    const QByteArray param = agent::transportParam(m_server.transport);
    // The URI names the domain, not the resolved host: domain "example.org", port 5061 and TLS
    // give "sip:example.org:5061;transport=tls", while the route to the looked-up address is set
    // separately.
    m_registrarUri = "sip:" + m_domain.toUtf8() + ':' + QByteArray::number(m_server.port) +
                     ";transport=" + param;

    Registration::Settings settings;
    settings.registrarUri = m_registrarUri;
    settings.aor = m_localUri;
    settings.contactUser = m_user;
    settings.expires = kRegisterExpires;
    settings.retryFirst = m_timing.retryFirst;
    settings.retryMax = m_timing.retryMax;
    settings.answerLimit = m_timing.registerAnswer;
    // True for both TCP and TLS.
    settings.connectionOriented = m_server.transport != Transport::Udp;
    Registration::Hooks hooks;
    hooks.report = [this](const RegistrationState& state) { setRegistration(state); };
    hooks.transportText = [this](int err) { return transportText(err); };
    hooks.prepare = [this] {
        {
            // Under the mutex, since the TLS verify callback writes this string; cleared per
            // attempt so transportText reports only this attempt's certificate failure.
            std::lock_guard lock(m_tlsMutex);
            m_tlsFailure.clear();
        }
        return prepareTransports();
    };
    hooks.heard = [this](const struct sip_msg* msg) { heard(msg); };
    hooks.dropConnection = [this] {
        coreLog(CoreLogLevel::Info, QStringLiteral("the server did not answer: new connection"));
        // Flushes the connections and marks the transports down, so the next prepare looks the
        // server up again.
        renewTransports();
    };
    m_binding = std::make_unique<Registration>(m_sip, std::move(settings), &UserAgent::authenticate,
                                               this, std::move(hooks));
}

int UserAgent::authenticate(char** user, char** password, const char* realm, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    // An empty configured realm answers every realm; a set one answers only its own, otherwise
    // EAUTH.
    if (!self->m_account.realm.isEmpty() && self->m_account.realm != QString::fromUtf8(realm))
        return EAUTH;
    const QByteArray u = self->m_account.username.toUtf8();
    const QByteArray p = self->m_account.password.toUtf8();
    // The password is copied only if the user copy succeeded; the first error is returned.
    int err = str_dup(user, u.constData());
    if (!err)
        err = str_dup(password, p.constData());
    return err;
}

void UserAgent::setRegistration(const RegistrationState& state)
{
    // Equal states are dropped, so delegates and the log see each change once.
    if (m_registration == state)
        return;
    m_registration = state;
    deliver([&](ClientDelegate& d) { d.registrationChanged(state); }); // before its log line
    coreLog(CoreLogLevel::Info, QStringLiteral("registration ") + describeRegistration(state));
}

void UserAgent::reregister()
{
    if (!m_started || m_stopping)
        return;
    // The shared pointer keeps the agent alive until the posted task runs, which checks the
    // stopping flag again on the loop.
    auto self = shared_from_this();
    m_loop.post([self] {
        if (self->m_sip && self->m_binding && !self->m_stopping)
            self->m_binding->reregister();
    });
}

void UserAgent::onLookupChanged()
{
    // A server name that was not found may be found now: the retry goes out at once rather
    // than after the back-off (not before a time the server asked for).
    if (!m_binding || m_stopping || !m_binding->waiting() || m_binding->heldByServer())
        return;
    coreLog(CoreLogLevel::Info, QStringLiteral("name lookup settings changed: registering now"));
    m_binding->start();
}
} // namespace kq::core
