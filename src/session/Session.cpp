#include "session/Session.h"

#include "session/Avatars.h"
#include "session/Calls.h"
#include "session/FailureText.h"
#include "session/Queues.h"
#include "session/Voicemail.h"

#include "data/AppDevice.h"
#include "data/AppDeviceRequest.h"
#include "data/DirectoryCache.h"
#include "data/Endpoints.h"
#include "data/Log.h"
#include "data/Settings.h"
#include "live/Live.h"
#include "live/Topic.h"
#include "platform/HardwareModel.h"
#include "platform/Keychain.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"
#include "session/SessionPart.h"
#include "telephony/Phone.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace kq {

const QUrl Session::defaultServer = QUrl(QStringLiteral(PALVOX_DEFAULT_DASHBOARD));
const QUrl Session::localServer = QUrl(QStringLiteral(PALVOX_LOCAL_DASHBOARD));

namespace {

const QString category = QStringLiteral("api");

// The value of the first query item with exactly this name; an item without "=" has none.
// Names and values are percent-decoded; "+" stays a plus, as in any URL.
std::optional<QString> queryValue(const QString& query, const QString& name)
{
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        const QString itemName = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(itemName.toUtf8()) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

// The text the user is shown for a failure.
QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return failureText(error);
    } catch (...) {
    }
    return QCoreApplication::translate("Session", "Unknown error");
}

// Failures that may pass by themselves: no network, a timeout, a server that is down or busy.
bool isPassing(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const API::Failure& error) {
        const qint64 status = error.status();
        return error.kind() == API::Failure::Kind::Http &&
               (status >= 500 || status == 408 || status == 429);
    } catch (const API::TransportError& error) {
        switch (error.code()) {
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return false;
        default:
            // Network and proxy layers; a timeout reads as a cancellation.
            return error.code() > QNetworkReply::NoError && error.code() < 200;
        }
    } catch (...) {
    }
    return false;
}

bool isSignedOut(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const API::Failure& error) {
        return error.kind() == API::Failure::Kind::SignedOut;
    } catch (...) {
    }
    return false;
}

// "host:port"; an IPv6 literal in brackets, so the port stays apart.
QString hostPort(const QString& host, qint64 port)
{
    const bool bare6 = host.contains(u':') && !host.startsWith(u'[');
    return (bare6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

// One of the session's own parts as the set-up and the reset drive it.
template <class Part> class OwnPart : public SessionPart {
public:
    explicit OwnPart(Part& part) : m_part(part) {}
    QCoro::Task<> load() override { co_await m_part.load(); }
    void reset() override { m_part.reset(); }

private:
    Part& m_part;
};

Account fallbackAccount()
{
    Account account;
    account.server = Account::defaultServer;
    account.realm = QStringLiteral("kq.local");
    return account;
}

} // namespace

Session::Session(Phone& phone, UrlOpener openUrl, QObject* parent)
    : QObject(parent), m_phone(phone), m_openUrl(std::move(openUrl))
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Stored as text; the local development address never sticks across launches. A server
    // named in the environment (the run command's development PBX) holds for this process
    // only and is never stored.
    const auto usable = [](const QUrl& url) {
        return url.isValid() && !url.host().isEmpty() &&
               (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    };
    const QUrl given(qEnvironmentVariable(serverEnvironment), QUrl::StrictMode);
    const QUrl stored(Settings().string(serverKey), QUrl::StrictMode);
    if (usable(given))
        m_server = given;
    else
        m_server = usable(stored) && stored != localServer ? stored : defaultServer;
    m_api = std::make_unique<API>(m_server);

    // The live feed holds the session weakly: a connection attempt after the session is gone
    // fails as signed out.
    m_live = std::make_unique<Live>(
        [session = QPointer<Session>(this)](std::chrono::seconds minValidity) {
            return provideConnection(session, minValidity);
        });
    // A token the feed refused is not offered again.
    connect(m_live.get(), &Live::upgradeRefused, this, [this] { m_api->forgetAccessToken(); });

    m_directory = std::make_unique<DirectoryStore>(*this);
    m_history = std::make_unique<CallHistory>(*this);
    m_historyItems = std::make_unique<CallHistoryModel>(*m_history, m_phone.recents());
    connect(this, &Session::meChanged, this, &Session::updateHistoryIdentity);
    connect(&m_phone, &Phone::accountChanged, this, &Session::updateHistoryIdentity);
    updateHistoryIdentity();
    m_profile = std::make_unique<Profile>(*this);
    connect(m_profile.get(), &Profile::meEdited, this, [this](const Me& me) { setMe(me); });
    connect(m_profile.get(), &Profile::failed, this,
            [this](const QString& description) { setError(description); });
    m_queues = std::make_unique<Queues>(*this, *m_live);
    m_voicemail = std::make_unique<Voicemail>(*this);
    m_calls = std::make_unique<Calls>(*this, *m_live, m_phone);
    m_calls->setDirectory(m_directory.get());
    m_avatars = std::make_unique<Avatars>(*this);
    // A failed user action in any part is the session's error.
    for (ReportingPart* part : std::initializer_list<ReportingPart*>{
             m_queues.get(), m_voicemail.get(), m_calls.get(), m_avatars.get()})
        connect(part, &ReportingPart::failed, this,
                [this](const QString& description) { setError(description); });
    connect(this, &Session::meChanged, m_profile.get(), &Profile::refresh);
    connect(this, &Session::meChanged, m_queues.get(), &Queues::refresh);
    connect(this, &Session::meChanged, m_calls.get(), &Calls::refresh);
    connect(m_avatars.get(), &Avatars::ownAvatarChanged, this,
            [this](const std::optional<AvatarRef>& avatar) {
                editMe([&avatar](Me& me) { me.avatar = avatar; });
            });
    // Pictures changed on the server: the whole directory again, not a 304.
    connect(m_avatars.get(), &Avatars::directoryOutdated, this, [this] {
        m_directory->dropETag();
        [[maybe_unused]] auto reload = m_directory->load();
    });

    // Loaded in this order once set up: queues, the directory, the first page of the history,
    // voicemail.
    m_ownParts.push_back(std::make_unique<OwnPart<DirectoryStore>>(*m_directory));
    m_ownParts.push_back(std::make_unique<OwnPart<CallHistory>>(*m_history));
    m_parts.append(m_queues.get());
    for (const auto& part : m_ownParts)
        m_parts.append(part.get());
    m_parts.append(m_voicemail.get());
    m_parts.append(m_calls.get());
    m_parts.append(m_avatars.get());

    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_state == State::SignedIn) [[maybe_unused]]
            auto task = bootstrap();
    });
}

Session::~Session()
{
    // Coroutines still waiting stop at their next step (gone()): the client cancels what it
    // still waits for as it is destroyed below, which resumes them while the parts and the
    // rest are already gone, and before ~QObject clears their QPointer.
    m_closing = true;
    advance();
    m_live->stop();
}

void Session::setError(const std::optional<QString>& error)
{
    const bool changed = m_error != error;
    m_error = error;
    if (m_error)
        log(category, *m_error, LogLevel::Error);
    if (changed)
        emit errorChanged();
}

void Session::setErrorText(const QString& text)
{
    setError(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void Session::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void Session::setServerValue(const QUrl& server)
{
    if (m_server == server)
        return;
    m_server = server;
    emit serverChanged();
}

void Session::updateHistoryIdentity()
{
    CallHistoryIdentity identity;
    if (m_me) {
        identity.extension = m_me->extension_;
        identity.name = m_me->name;
    }
    identity.userNames = {m_phone.account().username};
    m_historyItems->setIdentity(identity);
}

void Session::setMe(const std::optional<Me>& me)
{
    m_me = me;
    emit meChanged();
}

void Session::editMe(const std::function<void(Me&)>& edit)
{
    if (!m_me)
        return;
    edit(*m_me);
    emit meChanged();
}

void Session::addPart(SessionPart& part)
{
    if (!m_parts.contains(&part))
        m_parts.append(&part);
}

void Session::removePart(SessionPart& part)
{
    m_parts.removeAll(&part);
}

void Session::advance()
{
    ++m_generation;
    m_retry.stop();
}

void Session::forgetRetry()
{
    m_retry.stop();
    m_nextRetry = m_firstRetry;
    m_setUpError.reset();
}

void Session::setServer(const QUrl& server)
{
    // First the generation moves, so the old client's cancelled answers are dropped unseen.
    advance();
    forgetRetry();
    // A browser sign-in belongs to the server it started on.
    if (m_pendingAuth) {
        m_pendingAuth.reset();
        if (m_state == State::SigningIn)
            setState(State::SignedOut);
    }
    setServerValue(server);
    Settings().setValue(serverKey, server.toString());
    m_api = std::make_unique<API>(server);
}

void Session::beginSignIn()
{
    setError(std::nullopt);
    setState(State::SigningIn);
    const API::Authorization authorization = API::authorize(m_server);
    m_pendingAuth = PendingAuth{authorization, m_server};
    m_openUrl(authorization.url);
}

void Session::requestSignOut(bool removeDevice)
{
    [[maybe_unused]] auto task = signOut(removeDevice);
}

QString Session::chooseServer(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // "pbx.example.com:8443" parses with "pbx.example.com" as its scheme: only a real address
    // with a host is taken.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return tr("Enter an address that starts with https:// or http://.");
    if (url.host().isEmpty())
        return tr("The address has no server name.");
    setServer(url.adjusted(QUrl::StripTrailingSlash));
    return {};
}

void Session::cancelSignIn()
{
    m_pendingAuth.reset();
    setState(State::SignedOut);
}

QCoro::Task<> Session::handleRedirect(QString url)
{
    // The scheme exactly as written: QUrl would lower its case first.
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0 || QStringView(url).left(colon) != redirectScheme)
        co_return;
    if (!m_pendingAuth)
        co_return;
    // A redirect that fails below still uses up the sign-in it answered.
    const PendingAuth pending = *std::exchange(m_pendingAuth, std::nullopt);

    QPointer<Session> self(this);
    const quint64 generation = m_generation;
    try {
        if (pending.server != m_server)
            throw API::Failure::oauth(QStringLiteral("server changed"));
        const QString query = QUrl(url).query(QUrl::FullyEncoded);
        const std::optional<QString> state = queryValue(query, QStringLiteral("state"));
        if (!state || *state != pending.authorization.state)
            throw API::Failure::oauth(QStringLiteral("state mismatch"));
        if (const auto error = queryValue(query, QStringLiteral("error")))
            throw API::Failure::oauth(*error);
        const std::optional<QString> code = queryValue(query, QStringLiteral("code"));
        if (!code)
            throw API::Failure::oauth(QStringLiteral("no code"));
        co_await m_api->exchange(*code, pending.authorization.verifier);
    } catch (...) {
        // A change of server or a sign-out meanwhile: that answer is nobody's business now.
        if (gone(self) || !isCurrent(generation))
            co_return;
        setError(describe(std::current_exception()));
        setState(State::SignedOut);
        co_return;
    }
    if (gone(self) || !isCurrent(generation))
        co_return;
    setState(State::SignedIn);
    co_await bootstrap();
}

QCoro::Task<> Session::restore()
{
    // Only the presence of the refresh token decides; nothing is sent.
    if (!m_api->hasRefreshToken()) {
        setState(State::SignedOut);
        co_return;
    }
    setState(State::SignedIn);
    co_await bootstrap();
}

QCoro::Task<> Session::bootstrap()
{
    // A set-up already running for this sign-in gives way to this one.
    advance();
    QPointer<Session> self(this);
    const quint64 generation = m_generation;
    std::optional<Me> me;
    try {
        me = co_await m_api->get<Me>(Endpoints::me());
    } catch (...) {
        if (!gone(self) && isCurrent(generation))
            setUpFailed(std::current_exception());
        co_return;
    }
    if (gone(self) || !isCurrent(generation))
        co_return;
    setMe(me);

    if (!co_await setUpTelephony(*me, generation))
        co_return;
    if (gone(self) || !isCurrent(generation))
        co_return;

    // Set up at last: a failure shown by an earlier try is over.
    m_nextRetry = m_firstRetry;
    if (m_setUpError && m_error == m_setUpError)
        setError(std::nullopt);
    m_setUpError.reset();

    m_live->start();
    // The parts load side by side: one that is slow or fails holds none of the others back.
    std::vector<QCoro::Task<>> loads;
    for (SessionPart* part : QList<SessionPart*>(m_parts))
        loads.push_back(part->load());
    for (const QCoro::Task<>& load : loads) {
        co_await load;
        if (gone(self) || !isCurrent(generation))
            co_return;
    }
    emit setUpFinished();
}

QCoro::Task<bool> Session::setUpTelephony(Me me, quint64 generation)
{
    QPointer<Session> self(this);
    // The stored device and its SIP account are reused only at the server they came from:
    // another system's account would leave the phone offline.
    if (m_phone.account().isComplete() && !Settings().string(deviceIdKey).isEmpty() &&
        Settings().string(deviceServerKey) == m_server.toString()) {
        if (core::SipClient* client = m_phone.client())
            client->reregister();
        else
            m_phone.start();
        co_return true;
    }
    try {
        co_await registerDevice(std::move(me), generation);
    } catch (...) {
        if (!gone(self) && isCurrent(generation))
            setUpFailed(std::current_exception());
        co_return false;
    }
    co_return !gone(self) && isCurrent(generation);
}

QCoro::Task<> Session::registerDevice(Me me, quint64 generation)
{
    QPointer<Session> self(this);
    const QString model = HardwareModel::read();
    // Made once per computer and kept before anything is sent, so a failed registration and
    // every later one present the same install.
    std::optional<QString> installId = Keychain::get(installService, installAccount);
    if (!installId) {
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (const KeychainStatus stored = Keychain::set(installService, installAccount, fresh);
            !stored)
            throw API::KeychainError(stored.error);
        installId = fresh;
    }

    AppDeviceRequest body;
    body.installId = *installId;
    body.name = deviceName(me.name);
    body.platform = QStringLiteral("linux");
    if (!model.isEmpty())
        body.model = model;
    const AppDevice device = co_await m_api->put<AppDevice>(Endpoints::appDevice(), body);
    if (gone(self) || !isCurrent(generation))
        co_return;

    const auto edge = std::find_if(device.edge.begin(), device.edge.end(), [](const auto& e) {
        return e.transport == QLatin1String("tcp") || e.transport == QLatin1String("tls");
    });
    if (edge == device.edge.end())
        throw API::Failure::oauth(QStringLiteral("no TCP or TLS edge offered"));

    Account account;
    account.server = hostPort(edge->host, edge->port);
    account.realm = device.realm;
    account.username = device.sipUsername;
    account.password = device.password;
    account.transport = edge->transport;
    account.srtp = device.srtp;
    // The device counts as registered only once its password is kept: otherwise the next
    // launch would find a device id and no account to use it with.
    if (const KeychainStatus saved = account.save(); !saved)
        throw API::KeychainError(saved.error);
    Settings().setValue(deviceIdKey, device.deviceId);
    Settings().setValue(deviceServerKey, m_server.toString());
    applyAccountAfterCalls(account);
}

void Session::applyAccountAfterCalls(const Account& account)
{
    disconnect(m_afterCalls);
    if (!m_phone.activeCall().has_value()) {
        applyAccount(account, true);
        return;
    }
    // Restarting the phone would end the call; it restarts when the last call has ended.
    log(category, QStringLiteral("new SIP account: the phone restarts after the call"));
    m_afterCalls = connect(&m_phone, &Phone::activeCallChanged, this, [this, account] {
        if (m_phone.activeCall().has_value())
            return;
        disconnect(m_afterCalls);
        applyAccount(account, true);
    });
}

void Session::applyAccount(const Account& account, bool keepPendingDial)
{
    // A colleague the user asked to call while the phone was being set up is still called,
    // although the phone drops a number queued before its account changed.
    const std::optional<QString> pending =
        keepPendingDial ? m_phone.pendingDial() : std::optional<QString>();
    m_phone.setAccount(account);
    m_phone.stop();
    if (pending)
        m_phone.dialWhenRegistered(*pending);
    else
        m_phone.start();
}

void Session::setUpFailed(const std::exception_ptr& failure)
{
    if (isSignedOut(failure)) {
        reset();
        return;
    }
    const QString text = describe(failure);
    setError(text);
    m_setUpError = text;
    if (isPassing(failure)) {
        m_retry.start(m_nextRetry);
        m_nextRetry = std::min(m_nextRetry * 2, m_largestRetry);
    }
}

void Session::networkAvailable()
{
    if (!m_retry.isActive())
        return;
    m_retry.stop();
    if (m_state == State::SignedIn) [[maybe_unused]]
        auto task = bootstrap();
}

void Session::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds largest)
{
    m_firstRetry = first;
    m_largestRetry = largest;
    m_nextRetry = first;
}

QCoro::Task<> Session::signOut(bool removeDevice)
{
    advance();
    QPointer<Session> self(this);
    if (removeDevice) {
        const QString deviceId = Settings().string(deviceIdKey);
        if (!deviceId.isEmpty()) {
            std::optional<QString> failure;
            try {
                co_await m_api->send(Endpoints::device(deviceId), "DELETE");
            } catch (const API::Failure& error) {
                // Already gone is what was asked for.
                if (error.kind() != API::Failure::Kind::Http || error.status() != 404)
                    failure = failureText(error);
            } catch (const API::Error& error) {
                failure = failureText(error);
            }
            if (gone(self))
                co_return;
            if (failure)
                setError(
                    QCoreApplication::translate("Session", "This computer could not be removed: %1")
                        .arg(*failure));
        }
    }
    // Revoked in every case: a token left valid at the server outlives the sign-out.
    co_await m_api->signOut(true);
    if (gone(self))
        co_return;
    reset();
}

void Session::reset()
{
    advance();
    forgetRetry();
    m_live->stop();
    clearLive();
    for (SessionPart* part : QList<SessionPart*>(m_parts))
        part->reset();
    m_profile->reset();
    DirectoryCache::clear();
    disconnect(m_afterCalls);
    m_phone.stop();
    // Saving the fallback account also removes the previous user's SIP password.
    const Account fallback = fallbackAccount();
    if (const KeychainStatus saved = fallback.save(); !saved)
        log(category,
            QStringLiteral("the previous SIP password could not be removed: ") + saved.error,
            LogLevel::Error);
    applyAccount(fallback, false);
    Settings().remove(deviceIdKey);
    Settings().remove(deviceServerKey);
    setMe(std::nullopt);
    setState(State::SignedOut);
}

void Session::signedOutByServer()
{
    reset();
}

void Session::clearLive()
{
    // The next user's feed must not subscribe to this user's calls, conferences or queues.
    m_live->reset();
}

QCoro::Task<Live::Connection> Session::provideConnection(QPointer<Session> session,
                                                         std::chrono::seconds minValidity)
{
    if (!session)
        throw API::Failure::signedOut();
    // The client of this moment: after a change of server the next connection goes there.
    const API::LiveFeed feed = co_await session->m_api->liveFeed(minValidity);
    co_return Live::Connection{feed.url, feed.token, feed.expiry};
}

QString Session::deviceName(const QString& userName)
{
    return QCoreApplication::translate("Session", "%1 of %2")
        .arg(QStringLiteral("Linux"), userName);
}

} // namespace kq
