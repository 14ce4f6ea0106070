#include "session/Session.h"

#include "session/Avatars.h"
#include "session/Calls.h"
#include "session/FailureText.h"
#include "session/Queues.h"
#include "session/Voicemail.h"

#include "data/DirectoryCache.h"
#include "data/Endpoints.h"
#include "data/Log.h"
#include "live/Live.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"
#include "session/ServerChoice.h"
#include "session/SessionFeature.h"
#include "telephony/Phone.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <variant>
#include <vector>

namespace kq {

namespace {

const QString category = QStringLiteral("api");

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

} // namespace

Session::Session(Phone& phone, SignIn::UrlOpener openUrl, QObject* parent)
    : QObject(parent), m_phone(phone), m_phoneAlive(&phone), m_signIn(std::move(openUrl)),
      m_device(phone), m_server(ServerChoice::atStartUp()), m_api(std::make_unique<API>(m_server))
{
    // The live feed holds the session weakly: a connection attempt after the session is gone
    // fails as signed out.
    m_live = std::make_unique<Live>(
        [session = QPointer<Session>(this)](std::chrono::seconds minValidity) {
            return provideConnection(session, minValidity);
        });
    // A token the feed refused is not offered again.
    connect(m_live.get(), &Live::upgradeRefused, this, [this] { m_api->forgetAccessToken(); });
    connect(m_live.get(), &Live::myCallsChanged, this, &Session::myCallsChanged);
    m_historyRefresh.setSingleShot(true);
    connect(&m_historyRefresh, &QTimer::timeout, this,
            [this] { [[maybe_unused]] auto reload = m_history->load(); });
    // The feed back after a break: the phone system is there again.
    connect(m_live.get(), &Live::connectedChanged, this, [this] {
        if (m_live->connected())
            phoneSystemHeard();
    });
    watchAnswers();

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
    // A failed user action in any feature is the session's error.
    for (ReportingFeature* feature : std::initializer_list<ReportingFeature*>{
             m_queues.get(), m_voicemail.get(), m_calls.get(), m_avatars.get()})
        connect(feature, &ReportingFeature::failed, this,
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
    for (SessionFeature* feature :
         std::initializer_list<SessionFeature*>{m_queues.get(), m_directory.get(), m_history.get(),
                                                m_voicemail.get(), m_calls.get(), m_avatars.get()})
        m_features.append(feature);

    m_showSignedIn.setSingleShot(true);
    m_showSignedIn.setInterval(std::chrono::milliseconds(300));
    connect(&m_showSignedIn, &QTimer::timeout, this, &Session::showSignedIn);

    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_state == State::SignedIn) [[maybe_unused]]
            auto task = setUp();
    });

    connectPhone();
}

void Session::refreshHistorySoon()
{
    m_historyRefresh.start(m_historyDelay);
}

void Session::myCallsChanged()
{
    QSet<QString> ids;
    for (const live::Call& call : m_live->myCalls())
        ids.insert(call.id);
    // A call of the user's ended, whether or not this computer carried it: one the server
    // turned away (do-not-disturb), answered elsewhere or missed is in the log now too.
    const bool ended = !(m_myCallIds - ids).isEmpty();
    m_myCallIds = std::move(ids);
    if (ended && m_state == State::SignedIn)
        refreshHistorySoon();
}

void Session::watchAnswers()
{
    connect(m_api.get(), &API::answered, this, &Session::phoneSystemHeard);
}

void Session::phoneSystemHeard()
{
    // A registration that failed while the server was away need not wait out its back-off.
    if (m_phoneAlive)
        m_phone.registerAgainNow();
}

void Session::connectPhone()
{
    // Callers without a name from the core are named from the colleagues first.
    m_phone.callerNames().setColleagues(m_directory.get());

    // Each ended call reloads the first page of the history a moment later, window or not; a
    // reload still running turns the next away by itself.
    connect(&m_phone, &Phone::callFinished, this, &Session::refreshHistorySoon);

    // The live feed follows whichever call is in progress here, whether or not a window is.
    connect(&m_phone, &Phone::activeSipCallIdChanged, this,
            [this] { m_live->follow(m_phone.activeSipCallId()); });
}

Session::~Session()
{
    // Coroutines still waiting stop at their next step (gone()): the client cancels what it
    // still waits for as it is destroyed below, which resumes them while the features and the
    // rest are already gone, and before ~QObject clears their QPointer.
    m_closing = true;
    dropAnswersInFlight();
    m_live->stop();
    // The phone may outlive the session, or go first.
    if (m_phoneAlive)
        m_phone.callerNames().setColleagues(nullptr);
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

void Session::addFeature(SessionFeature& feature)
{
    if (!m_features.contains(&feature))
        m_features.append(&feature);
}

void Session::removeFeature(SessionFeature& feature)
{
    m_features.removeAll(&feature);
}

void Session::dropAnswersInFlight()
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
    dropAnswersInFlight();
    forgetRetry();
    // A browser sign-in belongs to the server it started on, as does a check of the server.
    if (m_signIn.pending() || m_checkingServer) {
        ++m_signInAttempt;
        setCheckingServer(false);
        m_signIn.abandon();
        if (m_state == State::SigningIn)
            setState(State::SignedOut);
    }
    setServerValue(server);
    ServerChoice::store(server);
    m_api = std::make_unique<API>(server);
    watchAnswers();
}

QUrl Session::defaultServer() const
{
    return ServerChoice::standard();
}

void Session::setCheckingServer(bool checking)
{
    if (m_checkingServer == checking)
        return;
    m_checkingServer = checking;
    emit checkingServerChanged();
}

void Session::beginSignIn()
{
    setError(std::nullopt);
    // A sign-in pending before is replaced: its redirect is no longer taken.
    m_signIn.abandon();
    setState(State::SigningIn);
    [[maybe_unused]] auto task = signInWhenServerAnswers(++m_signInAttempt);
}

QCoro::Task<> Session::signInWhenServerAnswers(quint64 attempt)
{
    QPointer<Session> self(this);
    setCheckingServer(true);
    const QUrl server = m_server;
    std::optional<QString> reason;
    try {
        co_await m_api->probe();
    } catch (const API::Error& error) {
        reason = error.description();
    } catch (...) {
        reason = QCoreApplication::translate("Session", "Unknown error");
    }
    // Cancelled, begun again, or another server chosen meanwhile: that check is nobody's.
    if (gone(self) || attempt != m_signInAttempt)
        co_return;
    setCheckingServer(false);
    if (reason) {
        // The reason stands in brackets inside the sentence: its own full stop goes.
        *reason = reason->trimmed();
        if (reason->endsWith(QLatin1Char('.')))
            reason->chop(1);
        // The browser would only show an error page, or nothing at all: say why here.
        setError(QCoreApplication::translate("Session",
                                             "%1 does not answer (%2). Check the address under "
                                             "“Other server”.")
                     .arg(server.toString(QUrl::RemoveUserInfo), *reason));
        setState(State::SignedOut);
        co_return;
    }
    m_signIn.begin(m_server);
}

void Session::requestSignOut(bool removeDevice)
{
    [[maybe_unused]] auto task = signOut(removeDevice);
}

QString Session::chooseServer(const QString& text)
{
    const std::variant<QUrl, QString> choice = ServerChoice::typed(text);
    if (const QString* refusal = std::get_if<QString>(&choice))
        return *refusal;
    setServer(std::get<QUrl>(choice));
    return {};
}

void Session::cancelSignIn()
{
    ++m_signInAttempt;
    setCheckingServer(false);
    m_signIn.abandon();
    setState(State::SignedOut);
}

void Session::useDefaultServer()
{
    setServer(ServerChoice::standard());
    ServerChoice::forget();
}

QCoro::Task<> Session::handleRedirect(QString url)
{
    QPointer<Session> self(this);
    const quint64 generation = m_generation;
    try {
        const std::optional<SignIn::Grant> grant = m_signIn.take(url, m_server);
        if (!grant)
            co_return;
        co_await m_api->exchange(grant->code, grant->verifier);
    } catch (...) {
        // A change of server or a sign-out meanwhile: that answer is nobody's business now.
        if (gone(self) || !isCurrent(generation))
            co_return;
        setError(failureText(std::current_exception()));
        setState(State::SignedOut);
        co_return;
    }
    if (gone(self) || !isCurrent(generation))
        co_return;
    co_await setUpSignedIn();
}

QCoro::Task<> Session::restore()
{
    // Only the presence of the refresh token decides; nothing is sent. The token read here is
    // the one the set-up's renewal then uses.
    QPointer<Session> self(this);
    const quint64 generation = m_generation;
    m_api->forgetRefreshToken();
    bool kept = false;
    try {
        kept = (co_await m_api->refreshToken()).has_value();
    } catch (const API::Error&) {
    }
    if (gone(self) || !isCurrent(generation))
        co_return;
    if (!kept) {
        setState(State::SignedOut);
        co_return;
    }
    co_await setUpSignedIn();
}

QCoro::Task<> Session::setUpSignedIn()
{
    // A restored sign-in shows its screens once the set-up has sent the lists' requests: the
    // requests the lists wait for (the token's renewal, then who the user is) go out and are
    // answered while the main thread is free, and building the screens (tens of ms on the main
    // thread) overlaps the lists' answers instead of holding up a request of that chain. A
    // sign-in from the browser shows them as its first request goes out. A set-up that ended
    // before its first wait (a sign-out moves the generation again) keeps the state it left.
    const quint64 generation = m_generation;
    const bool restoring = m_state == State::Loading;
    QCoro::Task<> settingUp = setUp();
    if (m_generation == generation + 1) {
        if (restoring)
            m_showSignedIn.start();
        else
            setState(State::SignedIn);
    }
    co_await settingUp;
}

void Session::showSignedIn()
{
    m_showSignedIn.stop();
    if (m_state == State::Loading)
        setState(State::SignedIn);
}

QCoro::Task<> Session::setUp()
{
    // A set-up already running for this sign-in gives way to this one.
    dropAnswersInFlight();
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
    // The features load side by side: one that is slow or fails holds none of the others back.
    std::vector<QCoro::Task<>> loads;
    for (SessionFeature* feature : QList<SessionFeature*>(m_features))
        loads.push_back(feature->load());
    showSignedIn();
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
    const bool resumed = co_await m_device.resume(m_server);
    if (gone(self) || !isCurrent(generation))
        co_return false;
    if (resumed)
        co_return true;
    try {
        const AppDevice device = co_await DeviceRegistration::request(*m_api, me.name);
        if (gone(self) || !isCurrent(generation))
            co_return false;
        m_device.adopt(device, m_server);
    } catch (...) {
        if (!gone(self) && isCurrent(generation))
            setUpFailed(std::current_exception());
        co_return false;
    }
    co_return true;
}

void Session::setUpFailed(const std::exception_ptr& failure)
{
    if (isSignedOut(failure)) {
        reset();
        return;
    }
    // The error shows on the signed-in screens.
    showSignedIn();
    const QString text = failureText(failure);
    setError(text);
    m_setUpError = text;
    if (isPassing(failure)) {
        m_retry.start(m_nextRetry);
        m_nextRetry = std::min(m_nextRetry * 2, m_largestRetry);
        emit retryScheduled();
    }
}

void Session::networkAvailable()
{
    if (!m_retry.isActive())
        return;
    m_retry.stop();
    if (m_state == State::SignedIn) [[maybe_unused]]
        auto task = setUp();
}

void Session::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds largest)
{
    m_firstRetry = first;
    m_largestRetry = largest;
    m_nextRetry = first;
}

QCoro::Task<> Session::signOut(bool removeDevice)
{
    dropAnswersInFlight();
    QPointer<Session> self(this);
    if (removeDevice) {
        const QString deviceId = DeviceRegistration::storedDeviceId();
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
    dropAnswersInFlight();
    forgetRetry();
    m_live->stop();
    // The next user's feed must not subscribe to this user's calls, conferences or queues.
    m_live->reset();
    m_historyRefresh.stop();
    for (SessionFeature* feature : QList<SessionFeature*>(m_features))
        feature->reset();
    m_profile->reset();
    DirectoryCache::clear();
    m_device.forget();
    setMe(std::nullopt);
    setState(State::SignedOut);
}

void Session::signedOutByServer()
{
    reset();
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

} // namespace kq
